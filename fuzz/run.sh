#!/bin/bash
# Builds the fuzz targets of fuzz/CMakeLists.txt through CMake with clang's
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer (in
# FUZZ_BUILD_DIR, else a temporary directory) and runs them for
# FUZZ_SECONDS seconds in all (default 135), shared evenly. Exits non-zero
# when a target crashes; the input that did it is kept in fuzz/.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
total=${FUZZ_SECONDS:-135}
CLANG=${CLANG:-clang}
CLANGXX=${CLANGXX:-clang++}
if [ -n "${FUZZ_BUILD_DIR:-}" ]; then
  build=$FUZZ_BUILD_DIR
  mkdir -p "$build"
else
  build=$(mktemp -d "${TMPDIR:-/tmp}/tavwrite-fuzz.XXXXXX")
  trap 'rm -rf "$build"' EXIT
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tavwrite-fuzz-run.XXXXXX")
trap 'rm -rf "$work"; [ -n "${FUZZ_BUILD_DIR:-}" ] || rm -rf "$build"' EXIT

echo "== fuzz targets: building"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$CLANG" -DCMAKE_CXX_COMPILER="$CLANGXX" \
  -DTAVWRITE_FUZZ=ON -DTAVWRITE_TESTS=OFF -DTAVWRITE_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzzers -j "${FUZZ_JOBS:-4}"

mapfile -t targets < "$build/fuzz/fuzzers.txt"
seconds=$(( total / ${#targets[@]} ))
[ "$seconds" -ge 5 ] || seconds=5

status=0
for target in "${targets[@]}"; do
  [ -n "$target" ] || continue
  corpus="$work/corpus-$target"
  mkdir -p "$corpus"
  if [ -d "$here/corpus/$target" ]; then cp "$here/corpus/$target"/* "$corpus"/ 2>/dev/null || true; fi
  echo "== ${target}_fuzzer: running ${seconds}s"
  if ! (cd "$work" && "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -max_len=4096 \
          -rss_limit_mb=2048 -print_final_stats=1 "$corpus" 2>"$work/$target.log"); then
    tail -n 60 "$work/$target.log"
    for crash in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
      [ -e "$crash" ] && cp "$crash" "$here/" && echo "kept $(basename "$crash") in fuzz/"
    done
    echo "== ${target}_fuzzer: FAILED"
    status=1
  else
    grep -E "stat::number_of_executed_units|Done" "$work/$target.log" | tail -n 2 || true
    echo "== ${target}_fuzzer: clean"
  fi
done
exit $status
