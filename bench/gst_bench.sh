#!/usr/bin/env bash
# GStreamer benchmark of tavwritesink, in one session and alternating: the
# same pipeline (an MPEG-2 transport stream of about 1 GiB demultiplexed and
# multiplexed again, by mpegpsmux and by mpegtsmux) ends in tavwritesink at a
# 100 MiB boundary and in filesink; with mpegtsmux also in splitmuxsink at
# the same size (splitmuxsink cannot drive mpegpsmux).
# Every timed run ends with its output on disk (sync). Prints the median
# times and the ratios. Target: tavwritesink at most 1.15 x filesink.
#
#   bench/gst_bench.sh [plugin directory]      (default: build/release/gst, else build/posix/gst)
#   GST_BENCH_ROUNDS=5 GST_BENCH_DIR=/mnt/disk bench/gst_bench.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
plugins=${1:-}
if [ -z "$plugins" ]; then
  for candidate in "$top/build/release/gst" "$top/build/posix/gst"; do
    [ -e "$candidate/libgsttavwrite.so" ] && { plugins=$candidate; break; }
  done
fi
[ -n "$plugins" ] && [ -e "$plugins/libgsttavwrite.so" ] || { echo "no libgsttavwrite.so (build it first)" >&2; exit 1; }
export GST_PLUGIN_PATH=$plugins
rounds=${GST_BENCH_ROUNDS:-3}
for tool in ffmpeg gst-launch-1.0; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
work=$(mktemp -d "${GST_BENCH_DIR:-${TMPDIR:-/tmp}}/tavwrite-gst-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TAVWRITE_USER_REGISTRY="$work/user.reg" TAVWRITE_MACHINE_REGISTRY="$work/machine.reg"
boundary=$((100 * 1024 * 1024))

echo "making the input in $work ..."
ffmpeg -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25,noise=alls=40:allf=t" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 20 -c:v mpeg2video -b:v 40M -minrate 40M \
  -maxrate 40M -bufsize 9781k -g 12 -c:a mp2 -f mpegts "$work/part.ts"
part=$(stat -c %s "$work/part.ts")
loops=$(((1024 * 1024 * 1024 + part - 1) / part - 1))
ffmpeg -v error -y -stream_loop "$loops" -i "$work/part.ts" -c copy -f mpegts "$work/in.ts"
rm -f "$work/part.ts"
echo "input: $(stat -c %s "$work/in.ts") bytes"

source_part="filesrc location=$work/in.ts ! tsdemux name=d d. ! queue ! mpegvideoparse"
audio_part="d. ! queue ! mpegaudioparse"

# Seconds of one run, with its output on disk.
run() {  # muxer sink...
  local muxer=$1; shift
  rm -rf "$work/out"; mkdir -p "$work/out"
  sync
  local start end
  start=$(date +%s.%N)
  if [ "$1" = splitmuxsink ]; then
    gst-launch-1.0 -q $source_part ! splitmuxsink name=m muxer-factory=$muxer max-size-bytes=$boundary \
      location="$work/out/seg%05d.ts" $audio_part ! m.audio_%u >/dev/null
  else
    gst-launch-1.0 -q $source_part ! $muxer name=m ! "$@" $audio_part ! m. >/dev/null
  fi
  sync -f "$work/out"
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for muxer in mpegpsmux mpegtsmux; do
  ext=mpg; [ $muxer = mpegtsmux ] && ext=ts
  : >"$work/tav.t"; : >"$work/file.t"; : >"$work/split.t"
  for round in $(seq "$rounds"); do
    t=$(run $muxer tavwritesink location="$work/out/rec.$ext" max-size-bytes=$boundary); echo "$t" >>"$work/tav.t"
    line="$muxer round $round: tavwritesink $t s ($(ls "$work/out" | wc -l) volumes)"
    t=$(run $muxer filesink location="$work/out/rec.$ext"); echo "$t" >>"$work/file.t"
    line="$line, filesink $t s"
    if [ $muxer = mpegtsmux ]; then
      t=$(run $muxer splitmuxsink); echo "$t" >>"$work/split.t"
      line="$line, splitmuxsink $t s ($(ls "$work/out" | wc -l) files)"
    fi
    echo "$line"
  done
  tav=$(median <"$work/tav.t"); file=$(median <"$work/file.t")
  printf '%s medians: tavwritesink %.2f s, filesink %.2f s\n' $muxer "$tav" "$file"
  printf '%s: tavwritesink / filesink     = %.3f (target <= 1.15)\n' $muxer "$(echo "$tav / $file" | bc -l)"
  if [ $muxer = mpegtsmux ]; then
    split=$(median <"$work/split.t")
    printf '%s: splitmuxsink %.2f s; splitmuxsink / tavwritesink = %.3f\n' $muxer "$split" "$(echo "$split / $tav" | bc -l)"
  fi
  echo
done
