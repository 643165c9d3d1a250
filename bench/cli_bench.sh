#!/usr/bin/env bash
# Whole-program benchmark of `tavwrite write`, in one session and alternating:
#   MPEG-2 program stream of 1 GiB at a 100 MiB boundary against `cat` of the
#   same file and against `ffmpeg -c copy -f segment` at a comparable segment
#   size; then an OpenDML AVI of 1 GiB against `cat`.
# Prints the median times, the ratios and the peak memory (maximum resident
# set, from /usr/bin/time). Every timed run ends with its output on disk;
# the page-cache times are printed too. Targets: tavwrite at most 1.3 x cat, at least
# 3 x faster than the segment muxer, peak memory under 32 MiB.
#
#   bench/cli_bench.sh [path/to/tavwrite]      (default: build/release/cli/tavwrite)
#   CLI_BENCH_ROUNDS=5 CLI_BENCH_DIR=/mnt/disk bench/cli_bench.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tavwrite=${1:-$top/build/release/cli/tavwrite}
rounds=${CLI_BENCH_ROUNDS:-3}
[ -x "$tavwrite" ] || { echo "no tavwrite at $tavwrite (build it first)" >&2; exit 1; }
for tool in ffmpeg ffprobe /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
work=$(mktemp -d "${CLI_BENCH_DIR:-${TMPDIR:-/tmp}}/tavwrite-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
boundary=$((100 * 1024 * 1024))

echo "making the inputs in $work ..."
ffmpeg -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25,noise=alls=40:allf=t" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 20 -c:v mpeg2video -b:v 40M -minrate 40M \
  -maxrate 40M -bufsize 9781k -g 12 -c:a mp2 -f vob "$work/part.mpg"
part=$(stat -c %s "$work/part.mpg")
loops=$(((1024 * 1024 * 1024 + part - 1) / part - 1))
ffmpeg -v error -y -stream_loop "$loops" -i "$work/part.mpg" -c copy -f vob "$work/in.mpg"
rm -f "$work/part.mpg"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x480:rate=25" -f lavfi -i "sine=frequency=440" \
  -t 48 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -f avi "$work/in.avi"

if "$tavwrite" write "$work/in.mpg" -o "$work/probe.mpg" --quiet 2>&1 | grep -q "not available yet"; then
  echo "this build of tavwrite has no writer; nothing to measure" >&2
  exit 1
fi
rm -f "$work"/probe*

mpeg_size=$(stat -c %s "$work/in.mpg")
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/in.mpg")
segment_time=$(awk -v d="$duration" -v s="$mpeg_size" -v b="$boundary" 'BEGIN { printf "%.3f", d * b / s }')
printf 'MPEG-2 input: %d bytes, %.1f s; segments of %s s for ffmpeg\n' "$mpeg_size" "$duration" "$segment_time"
printf 'AVI input: %d bytes\n' "$(stat -c %s "$work/in.avi")"

# run NAME command...: elapsed seconds and peak resident KiB appended to
# NAME.txt. Each run ends with its output on disk (`sync` of the files it
# wrote), as tavwrite's own end of stream flushes every volume: the times
# compare the same work. NAME-cache.txt gets the time without that sync.
run() {
  local name=$1; shift
  rm -rf "$work/out"; mkdir -p "$work/out"
  sync
  /usr/bin/time -f "%e %M" -o "$work/time.txt" sh -c '"$@" >/dev/null && sync "$0"/*' "$work/out" "$@" \
    2>"$work/err.txt" || { echo "$name failed: $(cat "$work/err.txt")" >&2; exit 1; }
  cat "$work/time.txt" >>"$work/$name.txt"
  rm -rf "$work/out"; mkdir -p "$work/out"
  sync
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" ||
    { echo "$name failed: $(cat "$work/err.txt")" >&2; exit 1; }
  cat "$work/time.txt" >>"$work/$name-cache.txt"
}
median() { sort -n "$work/$1.txt" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'; }

for round in $(seq "$rounds"); do
  echo "round $round of $rounds"
  run tav_mpeg "$tavwrite" write "$work/in.mpg" -o "$work/out/rec.mpg" --boundary "$boundary" --quiet
  run cat_mpeg sh -c "cat '$work/in.mpg' > '$work/out/copy.mpg'"
  run ffmpeg_mpeg ffmpeg -v error -y -i "$work/in.mpg" -map 0 -c copy -f segment -segment_time "$segment_time" \
    -segment_format vob "$work/out/seg%03d.mpg"
  run tav_avi "$tavwrite" write "$work/in.avi" -o "$work/out/film.avi" --boundary "$boundary" --quiet
  run cat_avi sh -c "cat '$work/in.avi' > '$work/out/copy.avi'"
done

printf '\nmedian seconds into the page cache, without the final sync: tavwrite %s, cat %s, ffmpeg segment %s (MPEG-2); tavwrite %s, cat %s (AVI)\n' \
  "$(median tav_mpeg-cache 1)" "$(median cat_mpeg-cache 1)" "$(median ffmpeg_mpeg-cache 1)" \
  "$(median tav_avi-cache 1)" "$(median cat_avi-cache 1)"
echo "the ratios below compare runs that end with their output on disk:"
tm=$(median tav_mpeg 1); cm=$(median cat_mpeg 1); fm=$(median ffmpeg_mpeg 1)
ta=$(median tav_avi 1); ca=$(median cat_avi 1)
mm=$(sort -n -k2 "$work/tav_mpeg.txt" | tail -n1 | awk '{ print $2 }')
ma=$(sort -n -k2 "$work/tav_avi.txt" | tail -n1 | awk '{ print $2 }')
fmm=$(sort -n -k2 "$work/ffmpeg_mpeg.txt" | tail -n1 | awk '{ print $2 }')
awk -v tm="$tm" -v cm="$cm" -v fm="$fm" -v ta="$ta" -v ca="$ca" -v mm="$mm" -v ma="$ma" -v fmm="$fmm" 'BEGIN {
  r1 = tm / (cm > 0 ? cm : 0.001); r2 = fm / (tm > 0 ? tm : 0.001); r3 = ta / (ca > 0 ? ca : 0.001)
  printf "median seconds: tavwrite %.2f, cat %.2f, ffmpeg segment %.2f (MPEG-2); tavwrite %.2f, cat %.2f (AVI)\n", tm, cm, fm, ta, ca
  printf "MPEG-2 tavwrite / cat:            %.2f  (target <= 1.3)  %s\n", r1, (r1 <= 1.3 ? "met" : "MISSED")
  printf "MPEG-2 ffmpeg segment / tavwrite: %.2f  (target >= 3)    %s\n", r2, (r2 >= 3 ? "met" : "MISSED")
  printf "AVI tavwrite / cat:               %.2f  (target <= 1.3)  %s\n", r3, (r3 <= 1.3 ? "met" : "MISSED")
  printf "peak memory: tavwrite %.1f MiB (MPEG-2), %.1f MiB (AVI), ffmpeg %.1f MiB  (target < 32 MiB)  %s\n", mm / 1024, ma / 1024, fmm / 1024, ((mm < 32768 && ma < 32768) ? "met" : "MISSED")
}'
