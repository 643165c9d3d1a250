#!/usr/bin/env bash
# Whole-program benchmark of `tavwrite write` on a 1 GiB H.264 + AAC
# transport stream at a 100 MiB boundary against `cat` of the same file,
# alternating, each run ending with its output on disk. Prints the median
# times and the ratio; the target is tavwrite at most 1.3 x cat.
#
#   bench/ts_cli_bench.sh [path/to/tavwrite]   (default: build/release/cli/tavwrite)
#   TS_BENCH_ROUNDS=5 TS_BENCH_DIR=/mnt/disk bench/ts_cli_bench.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tavwrite=${1:-$top/build/release/cli/tavwrite}
rounds=${TS_BENCH_ROUNDS:-3}
[ -x "$tavwrite" ] || { echo "no tavwrite at $tavwrite (build it first)" >&2; exit 1; }
work=$(mktemp -d "${TS_BENCH_DIR:-${TMPDIR:-/tmp}}/tavwrite-ts-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "making a 1 GiB transport stream in $work ..."
ffmpeg -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=25,noise=alls=20:allf=t" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 20 -c:v libx264 -preset ultrafast -b:v 40M \
  -maxrate 40M -bufsize 20M -g 50 -c:a aac -f mpegts "$work/part.ts"
part=$(stat -c %s "$work/part.ts")
loops=$(((1024 * 1024 * 1024 + part - 1) / part - 1))
ffmpeg -v error -y -stream_loop "$loops" -i "$work/part.ts" -c copy -f mpegts "$work/in.ts"
rm -f "$work/part.ts"
echo "input: $(stat -c %s "$work/in.ts") bytes"

seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null; sync; end=$(date +%s.%N); awk "BEGIN { print $end - $start }"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
: >"$work/tav.txt"
: >"$work/cat.txt"
for round in $(seq "$rounds"); do
  mkdir -p "$work/out"
  seconds "$tavwrite" write "$work/in.ts" -o "$work/out/rec.ts" --boundary 100M --quiet >>"$work/tav.txt"
  rm -rf "$work/out"; mkdir -p "$work/out"
  seconds sh -c "cat '$work/in.ts' >'$work/out/copy.ts'" >>"$work/cat.txt"
  rm -rf "$work/out"
  echo "round $round: tavwrite $(tail -n1 "$work/tav.txt") s, cat $(tail -n1 "$work/cat.txt") s"
done
tav=$(median <"$work/tav.txt")
cat=$(median <"$work/cat.txt")
echo "median: tavwrite $tav s, cat $cat s"
echo "ratio tavwrite / cat $(awk "BEGIN { printf \"%.3f\", $tav / $cat }") (target at most 1.30)"
