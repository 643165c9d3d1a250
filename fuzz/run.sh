#!/bin/bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in a temporary directory and runs each for
# FUZZ_SECONDS seconds (default 45). Exits non-zero when a target crashes.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
seconds=${FUZZ_SECONDS:-45}
CLANGXX=${CLANGXX:-clang++}
work=$(mktemp -d "${TMPDIR:-/tmp}/tavwrite-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer -I"$root")
platform=("$root"/platform/posix/*.cpp "$root"/platform/volume_root.cpp)
riff=("$root"/riff/*.cpp)

status=0
for target in chunk index header; do
  echo "== ${target}_fuzzer: building"
  "$CLANGXX" "${flags[@]}" "$here/${target}_fuzzer.cpp" "${riff[@]}" "${platform[@]}" \
    -o "$work/${target}_fuzzer" -lpthread
  corpus="$work/corpus-$target"
  mkdir -p "$corpus"
  if [ -d "$here/corpus/$target" ]; then cp "$here/corpus/$target"/* "$corpus"/ 2>/dev/null || true; fi
  echo "== ${target}_fuzzer: running ${seconds}s"
  if ! (cd "$work" && "./${target}_fuzzer" -max_total_time="$seconds" -max_len=4096 \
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
# The MPEG and transport stream scans: the pack manager and the codec
# scanners over their libraries' sources.
pack=("$root"/pack/*.cpp "$root"/extfile/*.cpp "$root"/trace/*.cpp "$root"/util/*.cpp "$root"/platform/*.cpp)
for target in mpeg_scan ts_scan; do
  echo "== ${target}_fuzzer: building"
  "$CLANGXX" "${flags[@]}" "$here/${target}_fuzzer.cpp" "${pack[@]}" "${riff[@]}" "$root"/platform/posix/*.cpp \
    -o "$work/${target}_fuzzer" -lpthread
  corpus="$work/corpus-$target"
  mkdir -p "$corpus"
  if [ -d "$here/corpus/$target" ]; then cp "$here/corpus/$target"/* "$corpus"/ 2>/dev/null || true; fi
  echo "== ${target}_fuzzer: running ${seconds}s"
  if ! (cd "$work" && "./${target}_fuzzer" -max_total_time="$seconds" -max_len=8192 \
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
