#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack from a release build
# for /usr, checked by lintian, unpacked into an empty root and used from
# there (the program, its man page and completion, the headers through
# pkg-config, the module, the GStreamer plugin), then, as root on a machine
# without tavwrite installed, installed for real and used with no
# environment set, and removed again.
#   tests/package/package_test.sh BUILD-DIR   (an existing build, or a new release build there)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: $0 BUILD-DIR}
work=$(mktemp -d "${TMPDIR:-/tmp}/tavwrite-package.XXXXXX")
installed=0
cleanup() {
  if [ $installed = 1 ]; then dpkg --purge tavwrite >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
ok() { printf 'ok   %s\n' "$*"; }
bad() { printf 'FAIL %s\n' "$*"; failed=1; }
check() { local what=$1; shift; if "$@"; then ok "$what"; else bad "$what"; fi; }

# A build that is there already (the test run's own) is packaged as it is,
# its install prefix set to /usr: nothing is compiled twice.
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
else
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DTAVWRITE_TESTS=OFF -DTAVWRITE_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" >/dev/null
rm -f "$build"/tavwrite_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/tavwrite_*.deb)
ok "package built: $(basename "$deb")"

lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1 ||
  { cat "$work/lintian.txt"; bad "lintian reports errors"; }
[ $failed = 0 ] && ok "lintian: no error ($(grep -c '^[WI]:' "$work/lintian.txt" || true) warnings and notes)"
depends=$(dpkg-deb -f "$deb" Depends)
check "the dependencies come from the libraries' symbols ($depends)" grep -q "libc6 (>=" <<<"$depends"

root="$work/root"
dpkg -x "$deb" "$root"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
libdir="$root/usr/lib/$multiarch"
program="$root/usr/bin/tavwrite"
check "the program runs from the unpacked root" sh -c "'$program' --version | grep -q '^tavwrite '"
check "the module is in its directory" test -f "$libdir/tavwrite/libTavwrite.so"
check "the plugin is where GStreamer looks under /usr" test -f "$libdir/gstreamer-1.0/libgsttavwrite.so"

# The man page renders without a warning and documents every option the
# program's help shows, and every format name.
man -l --warnings "$root/usr/share/man/man1/tavwrite.1.gz" >"$work/man.txt" 2>"$work/man-warnings.txt" || true
check "the man page renders" test -s "$work/man.txt"
check "the man page renders without warnings" test ! -s "$work/man-warnings.txt"
[ -s "$work/man-warnings.txt" ] && sed 's/^/  /' "$work/man-warnings.txt"
missing=""
for command in write volumes repair settings; do
  grep -q "^ *$command" "$work/man.txt" || missing+=" $command"
  for option in $("$program" "$command" --help | sed -n '/^Options:/,/^$/p' | grep -oE -- '^ +-[^ ]+' | tr ',' ' '); do
    grep -q -- "$option" "$work/man.txt" || missing+=" $command:$option"
  done
done
for format in $("$program" write --help | sed -n '/^Formats/,/^$/s/^  \([a-z0-9][a-z0-9-]*\) .*/\1/p'); do
  grep -qw -- "$format" "$work/man.txt" || missing+=" format:$format"
done
check "the man page documents every command, option and format${missing:+ (missing:$missing)}" test -z "$missing"

# The completion offers the commands and a command's options.
complete_words() {  # words...: what the completion offers for the last one
  PATH="$root/usr/bin:$PATH" bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tavwrite; echo "${COMPREPLY[*]}"' \
    _ "$root/usr/share/bash-completion/completions/tavwrite" "$@"
}
check "completion: the commands" test "$(complete_words tavwrite r)" = "repair"
check "completion: the options of write" grep -qw -- "--boundary" <<<"$(complete_words tavwrite write --b)"
check "completion: the format names" grep -qw "m2ts" <<<"$(complete_words tavwrite write --format m)"

# A host compiles against the installed headers and loads the module.
cat >"$work/host.cpp" <<'CPP'
#include <dlfcn.h>
#include <cstdio>
#include "api/itavwriter.h"
#include "api/tavwriter_parameters.h"
int main(int, char **argv) {
  void *module = dlopen(argv[1], RTLD_NOW);
  if (module == nullptr) { std::printf("%s\n", dlerror()); return 1; }
  auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllCanUnloadNow"));
  auto getClass = dlsym(module, "DllGetClassObject");
  if (canUnload == nullptr || getClass == nullptr) return 2;
  std::printf("loaded %08x\n", static_cast<unsigned>(CLSID_Tavwriter.Data1));
  return canUnload() == S_OK ? 0 : 3;
}
CPP
cflags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root" pkg-config --cflags tavwrite | tr -d ' ')
moduledir=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --variable=moduledir tavwrite)
check "pkg-config names the headers ($cflags) and the module directory ($moduledir)" \
  test -f "${cflags#-I}/api/itavwriter.h" -a "$moduledir" = "/usr/lib/$multiarch/tavwrite"
check "a host compiles against the installed headers" g++ -std=c++20 $cflags "$work/host.cpp" -o "$work/host" -ldl
check "the host loads the installed module" "$work/host" "$root$moduledir/libTavwrite.so"

export GST_REGISTRY="$work/gst-registry.bin"
check "GStreamer finds the unpacked plugin" \
  sh -c "GST_PLUGIN_PATH='$libdir/gstreamer-1.0' gst-inspect-1.0 tavwritesink | grep -q 'Factory Details'"

# Installed for real: as a user runs it, with no environment set.
if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W tavwrite >/dev/null 2>&1 && [ ! -e /usr/bin/tavwrite ]; then
  if dpkg -i "$deb" >"$work/dpkg.txt" 2>&1; then
    installed=1
    ok "the package installs"
    clean=(env -i PATH=/usr/bin:/bin HOME="$work/home" GST_REGISTRY="$work/gst-registry-installed.bin")
    mkdir -p "$work/home"
    check "tavwrite --version, installed" sh -c "${clean[*]} tavwrite --version | grep -q '^tavwrite '"
    check "man tavwrite, installed" sh -c "${clean[*]} man tavwrite 2>/dev/null | grep -q 'EXIT STATUS'"
    check "gst-inspect-1.0 tavwritesink, installed" sh -c "${clean[*]} gst-inspect-1.0 tavwritesink | grep -q 'Factory Details'"
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25,noise=alls=30:allf=t" -t 20 -c:v mpeg2video \
      -b:v 8M -minrate 8M -maxrate 8M -bufsize 1835k -g 12 -f vob "$work/in.mpg"
    mkdir -p "$work/out"
    check "the installed program writes a set" "${clean[@]}" tavwrite write "$work/in.mpg" -o "$work/out/rec.mpg" --boundary 11M --quiet >/dev/null
    check "the installed program wrote more than one volume" test -f "$work/out/rec.-vol-02.mpg"
    dpkg --purge tavwrite >/dev/null && installed=0
    check "the package is removed again" test ! -e /usr/bin/tavwrite
  else
    cat "$work/dpkg.txt"; bad "the package installs"
  fi
else
  echo "skip the real installation (not root, or a tavwrite is installed on this machine)"
fi
[ $failed = 0 ] && echo "package: all checks passed"
exit $failed
