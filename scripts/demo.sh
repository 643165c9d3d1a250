#!/usr/bin/env bash
# Builds tavwrite for POSIX, makes a two-minute MPEG-2 program stream with
# ffmpeg, writes it into volumes at the smallest boundary and lists them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh demo
out=${TAVWRITE_BUILD_DIR:-$PWD/build}/release
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVWRITE_TESTS=OFF -DTAVWRITE_BENCH=OFF >/dev/null
cmake --build "$out" --target tavwrite
demo=$PWD/out/demo
rm -rf "$demo" && mkdir -p "$demo"
# The sample's settings stay in the demo folder, not in the user's store.
export TAVWRITE_USER_REGISTRY="$demo/user.reg" TAVWRITE_MACHINE_REGISTRY="$demo/machine.reg"
echo "making a two-minute MPEG-2 program stream: $demo/sample.mpg"
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 120 \
  -c:v mpeg2video -b:v 6M -g 12 -c:a mp2 -b:a 192k -f vob "$demo/sample.mpg"
# 0xAFFFFF (11 MiB - 1) is the smallest boundary the writer takes.
"$out/cli/tavwrite" write "$demo/sample.mpg" -o "$demo/volumes/movie.mpg" --boundary 0xAFFFFF --overwrite --parents
echo
"$out/cli/tavwrite" volumes "$demo/volumes/movie.mpg"
echo "every volume plays by itself, for example: ffplay $demo/volumes/movie.-vol-02.mpg"
