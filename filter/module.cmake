# The Tavwrite module with its four entry points (DllGetClassObject,
# DllCanUnloadNow, DllRegisterServer, DllUnregisterServer): Tavwrite.dll on
# Windows, with the property page's resources; libTavwrite.so on POSIX,
# exporting nothing else.
set(TAV_MODULE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/module_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_setup.cpp)

if(WIN32)
  enable_language(RC)
  add_library(Tavwrite MODULE ${TAV_MODULE_SOURCES}
    ${CMAKE_CURRENT_LIST_DIR}/tavwrite.rc
    ${CMAKE_CURRENT_LIST_DIR}/Tavwrite.def)
  set_target_properties(Tavwrite PROPERTIES PREFIX "" OUTPUT_NAME Tavwrite)
else()
  add_library(Tavwrite SHARED ${TAV_MODULE_SOURCES})
  target_link_options(Tavwrite PRIVATE
    -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/module_exports.map -Wl,--no-undefined)
  set_target_properties(Tavwrite PROPERTIES LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/module_exports.map)
  # Everything linked into a shared object is position-independent.
  foreach(part tav_platform tav_util tav_trace tav_riff tav_extfile tav_pack tav_dshow
               tav_dshow_module tav_filter)
    if(TARGET ${part})
      set_target_properties(${part} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()
  endforeach()
endif()
target_link_libraries(Tavwrite PRIVATE tav_proppage tav_filter tav_dshow_module)
