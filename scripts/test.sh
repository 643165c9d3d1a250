#!/usr/bin/env bash
# Builds both targets and runs every test: POSIX, POSIX under AddressSanitizer
# and UndefinedBehaviorSanitizer, the fuzz targets for a bounded time, and the
# Windows build under Wine in a fresh prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
bash scripts/deps.sh test

jobs=$(nproc 2>/dev/null || echo 2)
out=${TAVWRITE_BUILD_DIR:-$top/build}
mkdir -p "$out"
# Real file systems: the FUSE and tmpfs tests must run, not skip, as root.
if [ "$(id -u)" -eq 0 ]; then export TAVWRITE_REQUIRE_MOUNTS=1; fi

step() { printf '\n== %s\n' "$*"; }

step "POSIX build and tests"
cmake -S . -B "$out/posix" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVWRITE_WERROR=ON \
  -DCMAKE_INSTALL_PREFIX=/usr
cmake --build "$out/posix" -j "$jobs"
(cd "$out/posix" && ctest --output-on-failure -j "$jobs" --timeout 900)

# The longest end-to-end suites, and those of the recording controls (the
# command line's plumbing, its parsers fuzzed and unit-tested under the
# sanitizers), run in the plain build only; the other end-to-end suites
# drive the sanitized program.
step "POSIX tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B "$out/sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVWRITE_WERROR=ON \
  -DTAVWRITE_SANITIZE=ON -DTAVWRITE_BENCH=OFF
cmake --build "$out/sanitize" -j "$jobs"
(cd "$out/sanitize" && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" --timeout 1800 -E '^cli_e2e_(volumes|ts|mkv|recording|set_list)$')

step "The sink's threads under ThreadSanitizer"
cmake -S . -B "$out/tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVWRITE_WERROR=ON \
  -DTAVWRITE_BENCH=OFF -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build "$out/tsan" -j "$jobs" --target filter_tests
TSAN_OPTIONS=halt_on_error=1 "$out/tsan/tests/filter/filter_tests" \
  --gtest_filter='-*MpegSamples*:*AviThrough*' --gtest_repeat=3

if [ -f fuzz/run.sh ]; then
  step "Fuzz targets"
  FUZZ_BUILD_DIR="$out/fuzz" FUZZ_SECONDS=${FUZZ_SECONDS:-90} bash fuzz/run.sh
fi

step "Windows x64 build and tests under Wine"
cmake -S . -B "$out/windows" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVWRITE_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake"
cmake --build "$out/windows" -j "$jobs"
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/tavwrite-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all
cmake/wine-run.sh wineboot -i >/dev/null 2>&1 || true
status=0
(cd "$out/windows" && ctest --output-on-failure -j "$jobs" --timeout 900) || status=$?
/usr/lib/wine/wineserver -k >/dev/null 2>&1 || wineserver -k >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX"
[ $status -eq 0 ] || exit $status

step "The Debian package: built, checked by lintian, unpacked and installed"
bash tests/package/package_test.sh "$out/posix"

step "All tests passed"
