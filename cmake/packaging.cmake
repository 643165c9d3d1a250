# The Debian package: `cpack -G DEB` in a build configured with
# CMAKE_INSTALL_PREFIX=/usr gives tavwrite_<version>_<arch>.deb with the
# program, the module, the GStreamer plugin, the headers and the docs; its
# dependencies come from dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME tavwrite)
set(CPACK_PACKAGE_VENDOR "Vantrel")
set(CPACK_PACKAGE_CONTACT "Vantrel Tavwrite team <tavwrite@vantrel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "writes media streams into size-bounded volumes that each play alone")
# The long description below the summary line (CPack puts the summary first).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Tavwrite takes the byte stream a multiplexer produces (MPEG program or
transport streams, elementary streams, AVI) and writes it as a set of
volumes of at most a chosen size, so that long recordings fit on FAT32
sticks and cards. Every volume plays by itself; nothing is re-encoded.
This package holds the tavwrite program, the writer module and the
GStreamer element tavwritesink.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tavwrite.vantrel.example/")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

# What Debian asks of every package's documentation folder: the copyright
# and a compressed changelog (of a native package).
if(NOT WIN32)
  include(GNUInstallDirs)
  set(packaging ${CMAKE_BINARY_DIR}/packaging)
  file(MAKE_DIRECTORY ${packaging})
  file(WRITE ${packaging}/changelog
"tavwrite (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${CPACK_PACKAGE_CONTACT}  Fri, 01 Jan 2027 00:00:00 +0000
")
  add_custom_command(OUTPUT ${packaging}/changelog.gz
    COMMAND gzip -9n -c ${packaging}/changelog > ${packaging}/changelog.gz
    DEPENDS ${packaging}/changelog VERBATIM)
  add_custom_target(packaging_docs ALL DEPENDS ${packaging}/changelog.gz)
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/copyright ${packaging}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
endif()
include(CPack)
