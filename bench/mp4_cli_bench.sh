#!/usr/bin/env bash
# Whole-program benchmark of `tavwrite write` on a 1 GiB fragmented MP4
# (H.264 + AAC, a fragment at every key frame) at a 100 MiB boundary, into
# tmpfs and synced, against `cat` of the same file and ffmpeg's segment
# muxer (`-c copy -f segment`, what a user would pick instead), alternating
# in one run. Prints the median times, the ratios and tavwrite's peak
# memory; the targets are tavwrite at most 1.10 x cat and 16 MiB peak.
#
#   bench/mp4_cli_bench.sh [path/to/tavwrite]   (default: build/release/cli/tavwrite)
#   MP4_BENCH_ROUNDS=5 MP4_BENCH_DIR=/mnt/disk bench/mp4_cli_bench.sh
#   MP4_BENCH_FRAGMENTS=time: half-second fragments over the two-second GOPs
#   instead (most open off a key frame, so volumes begin inside one)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tavwrite=${1:-$top/build/release/cli/tavwrite}
rounds=${MP4_BENCH_ROUNDS:-3}
[ -x "$tavwrite" ] || { echo "no tavwrite at $tavwrite (build it first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed for the peak memory (Debian: time)" >&2; exit 1; }
work=$(mktemp -d "${MP4_BENCH_DIR:-/dev/shm}/tavwrite-mp4-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "making a 1 GiB fragmented MP4 in $work ..."
ffmpeg -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=25,noise=alls=20:allf=t" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 20 -c:v libx264 -preset ultrafast -b:v 40M \
  -maxrate 40M -bufsize 20M -g 50 -c:a aac -f mp4 "$work/part.mp4"
part=$(stat -c %s "$work/part.mp4")
loops=$(((1024 * 1024 * 1024 + part - 1) / part - 1))
fragmenting=(-movflags frag_keyframe+empty_moov+default_base_moof)
[ "${MP4_BENCH_FRAGMENTS:-key}" = time ] && fragmenting=(-movflags empty_moov+default_base_moof -frag_duration 500000)
ffmpeg -v error -y -stream_loop "$loops" -i "$work/part.mp4" -c copy "${fragmenting[@]}" -f mp4 "$work/in.mp4"
rm -f "$work/part.mp4"
echo "input: $(stat -c %s "$work/in.mp4") bytes"

seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null; sync; end=$(date +%s.%N); awk "BEGIN { print $end - $start }"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
: >"$work/tav.txt"
: >"$work/cat.txt"
: >"$work/seg.txt"
: >"$work/peak.txt"
for round in $(seq "$rounds"); do
  mkdir -p "$work/out"
  seconds /usr/bin/time -f %M -a -o "$work/peak.txt" "$tavwrite" write "$work/in.mp4" -o "$work/out/rec.mp4" \
    --boundary 100M --quiet >>"$work/tav.txt"
  rm -rf "$work/out"; mkdir -p "$work/out"
  seconds sh -c "cat '$work/in.mp4' >'$work/out/copy.mp4'" >>"$work/cat.txt"
  rm -rf "$work/out"; mkdir -p "$work/out"
  # Segments of about 100 MiB: 40 Mbit/s is 5 MB a second.
  seconds ffmpeg -v error -y -i "$work/in.mp4" -map 0 -c copy -f segment -segment_time 20 \
    -segment_format mp4 -segment_format_options movflags=frag_keyframe+empty_moov+default_base_moof \
    "$work/out/seg%03d.mp4" >>"$work/seg.txt"
  rm -rf "$work/out"
  echo "round $round: tavwrite $(tail -n1 "$work/tav.txt") s, cat $(tail -n1 "$work/cat.txt") s," \
    "ffmpeg segment $(tail -n1 "$work/seg.txt") s, tavwrite peak $(tail -n1 "$work/peak.txt") KiB"
done
tav=$(median <"$work/tav.txt")
cat=$(median <"$work/cat.txt")
seg=$(median <"$work/seg.txt")
peak=$(sort -n "$work/peak.txt" | tail -n1)
echo "median: tavwrite $tav s, cat $cat s, ffmpeg segment $seg s"
echo "ratio tavwrite / cat $(awk "BEGIN { printf \"%.3f\", $tav / $cat }") (target at most 1.10)"
echo "ratio tavwrite / ffmpeg segment $(awk "BEGIN { printf \"%.3f\", $tav / $seg }")"
echo "tavwrite peak memory $(awk "BEGIN { printf \"%.1f\", $peak / 1024 }") MiB (target at most 16)"
