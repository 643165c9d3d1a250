#!/usr/bin/env bash
# Builds Tavwrite for POSIX and writes a generated stream into a volume set at
# the smallest boundary, then lists the volumes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh demo
out=${TAVWRITE_BUILD_DIR:-$PWD/build}/release
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVWRITE_TESTS=OFF -DTAVWRITE_BENCH=OFF >/dev/null
cmake --build "$out" --target tavdemo
mkdir -p out/demo
"$out/demo/tavdemo" "$PWD/out/demo/movie.mpg"
