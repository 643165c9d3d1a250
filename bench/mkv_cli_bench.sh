#!/usr/bin/env bash
# Whole-program benchmark of `tavwrite write` on a 1 GiB H.264 + AAC
# Matroska file at a 100 MiB boundary, against `cat` of the same file and
# the tools users split Matroska with instead: `mkvmerge --split size:100M`
# and ffmpeg's segment muxer (-c copy -f segment), alternating, each run
# ending with its output synced to disk, after a first run of tavwrite and
# cat that is not counted. Prints the median times, the ratios and each
# program's peak memory; the targets are tavwrite at most 1.10 x cat and a
# peak of at most 16 MiB. Not run in CI.
#
#   bench/mkv_cli_bench.sh [path/to/tavwrite]   (default: build/release/cli/tavwrite)
#   MKV_BENCH_ROUNDS=5 MKV_BENCH_DIR=/dev/shm bench/mkv_cli_bench.sh   (tmpfs)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tavwrite=${1:-$top/build/release/cli/tavwrite}
rounds=${MKV_BENCH_ROUNDS:-3}
[ -x "$tavwrite" ] || { echo "no tavwrite at $tavwrite (build it first)" >&2; exit 1; }
command -v mkvmerge >/dev/null || { echo "mkvmerge is needed (scripts/deps.sh installs it)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed for the peak memory" >&2; exit 1; }
work=$(mktemp -d "${MKV_BENCH_DIR:-${TMPDIR:-/tmp}}/tavwrite-mkv-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "making a 1 GiB Matroska file in $work ..."
ffmpeg -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=25,noise=alls=20:allf=t" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 20 -c:v libx264 -preset ultrafast -b:v 40M \
  -maxrate 40M -bufsize 20M -g 50 -c:a aac -f matroska "$work/part.mkv"
part=$(stat -c %s "$work/part.mkv")
loops=$(((1024 * 1024 * 1024 + part - 1) / part - 1))
ffmpeg -v error -y -stream_loop "$loops" -i "$work/part.mkv" -c copy -f matroska "$work/in.mkv"
rm -f "$work/part.mkv"
echo "input: $(stat -c %s "$work/in.mkv") bytes"

# One run: its seconds to "$1.txt", its peak resident KiB to "$1.mem".
run() {  # name command...
  local name=$1 start end
  shift
  rm -rf "$work/out"
  mkdir -p "$work/out"
  start=$(date +%s.%N)
  /usr/bin/time -f %M -o "$work/$name.peak" "$@" >/dev/null 2>&1
  sync
  end=$(date +%s.%N)
  awk "BEGIN { print $end - $start }" >>"$work/$name.txt"
  cat "$work/$name.peak" >>"$work/$name.mem"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# A first run of each that is not counted: the first writes into a file
# system fresh from making the input are slower for whichever program
# comes first.
for name in tav cat mkvmerge segment; do : >"$work/$name.txt"; : >"$work/$name.mem"; done
run tav "$tavwrite" write "$work/in.mkv" -o "$work/out/rec.mkv" --boundary 100M --quiet
run cat sh -c "cat '$work/in.mkv' >'$work/out/copy.mkv'"
for name in tav cat; do : >"$work/$name.txt"; : >"$work/$name.mem"; done
for round in $(seq "$rounds"); do
  run tav "$tavwrite" write "$work/in.mkv" -o "$work/out/rec.mkv" --boundary 100M --quiet
  run cat sh -c "cat '$work/in.mkv' >'$work/out/copy.mkv'"
  run mkvmerge mkvmerge -q -o "$work/out/split.mkv" --split size:100M "$work/in.mkv"
  run segment ffmpeg -v error -y -i "$work/in.mkv" -map 0 -c copy -f segment -segment_time 12 \
    -segment_format matroska "$work/out/seg%03d.mkv"
  echo "round $round: tavwrite $(tail -n1 "$work/tav.txt") s, cat $(tail -n1 "$work/cat.txt") s," \
    "mkvmerge $(tail -n1 "$work/mkvmerge.txt") s, segment $(tail -n1 "$work/segment.txt") s"
done
rm -rf "$work/out"
tav=$(median <"$work/tav.txt")
cat=$(median <"$work/cat.txt")
mkv=$(median <"$work/mkvmerge.txt")
seg=$(median <"$work/segment.txt")
echo "median: tavwrite $tav s, cat $cat s, mkvmerge --split $mkv s, ffmpeg segment $seg s"
echo "ratio tavwrite / cat $(awk "BEGIN { printf \"%.3f\", $tav / $cat }") (target at most 1.10)"
echo "ratio tavwrite / mkvmerge --split $(awk "BEGIN { printf \"%.3f\", $tav / $mkv }")"
echo "ratio tavwrite / ffmpeg segment $(awk "BEGIN { printf \"%.3f\", $tav / $seg }")"
for name in tav mkvmerge segment; do
  echo "peak memory $name $(sort -n "$work/$name.mem" | tail -n1) KiB"
done
echo "(target: tavwrite at most 16384 KiB)"
