#!/usr/bin/env bash
# GStreamer benchmark of tavwritesink, in one session and alternating: the
# same pipeline ends in tavwritesink at a 100 MiB boundary and in filesink,
# and the two times are compared. The input is an MPEG-2 transport stream
# of about 1 GiB. Cases:
#   ps        tsdemux, mpegpsmux: a program stream in a muxer's small buffers
#   ts        tsdemux, mpegtsmux (also splitmuxsink at the same size)
#   avi       tsdemux, avimux: AVI through the pin's stream
#   ts-1316   filesrc blocksize=1316: a live transport stream's buffers
# Every timed run ends with its output on disk (sync). Prints the median
# times, the ratios and whether each meets its target (1.05; 1.10 for the
# 1316-byte buffers).
#
#   bench/gst_bench.sh [plugin directory]      (default: build/release/gst, else build/posix/gst)
#   GST_BENCH_ROUNDS=5 GST_BENCH_DIR=/mnt/disk GST_BENCH_CASES="ps ts-1316" bench/gst_bench.sh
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
cases=${GST_BENCH_CASES:-ps ts avi ts-1316}
for tool in ffmpeg gst-launch-1.0 bc; do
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

demux="filesrc location=$work/in.ts ! tsdemux name=d d. ! queue ! mpegvideoparse"
audio="d. ! queue ! mpegaudioparse"

# The pipeline of a case, ending in the sink given.
pipeline() {  # case sink...
  local name=$1; shift
  case $name in
    ps) echo "$demux ! mpegpsmux name=m ! $* $audio ! m." ;;
    ts) echo "$demux ! mpegtsmux name=m ! $* $audio ! m." ;;
    avi) echo "$demux ! avimux name=m ! $* $audio ! m." ;;
    ts-1316) echo "filesrc location=$work/in.ts blocksize=1316 ! $*" ;;
  esac
}

# Seconds of one run, with its output on disk.
run() {  # pipeline
  rm -rf "$work/out"; mkdir -p "$work/out"
  sync
  local start end
  start=$(date +%s.%N)
  gst-launch-1.0 -q $1 >/dev/null
  sync -f "$work/out"
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for name in $cases; do
  ext=ts target=1.05
  case $name in ps) ext=mpg ;; avi) ext=avi ;; ts-1316) target=1.10 ;; esac
  tav_pipeline=$(pipeline $name tavwritesink location="$work/out/rec.$ext" max-size-bytes=$boundary)
  file_pipeline=$(pipeline $name filesink location="$work/out/rec.$ext")
  split_pipeline=
  [ $name = ts ] && split_pipeline="$demux ! splitmuxsink name=m muxer-factory=mpegtsmux max-size-bytes=$boundary location=$work/out/seg%05d.ts $audio ! m.audio_%u"
  : >"$work/tav.t"; : >"$work/file.t"; : >"$work/split.t"
  for round in $(seq "$rounds"); do
    t=$(run "$tav_pipeline"); echo "$t" >>"$work/tav.t"
    line="$name round $round: tavwritesink $t s ($(ls "$work/out" | wc -l) volumes)"
    t=$(run "$file_pipeline"); echo "$t" >>"$work/file.t"
    line="$line, filesink $t s"
    if [ -n "$split_pipeline" ]; then
      t=$(run "$split_pipeline"); echo "$t" >>"$work/split.t"
      line="$line, splitmuxsink $t s ($(ls "$work/out" | wc -l) files)"
    fi
    echo "$line"
  done
  tav=$(median <"$work/tav.t"); file=$(median <"$work/file.t")
  ratio=$(echo "$tav / $file" | bc -l)
  verdict=missed; [ "$(echo "$ratio <= $target" | bc -l)" = 1 ] && verdict=met
  printf '%s medians: tavwritesink %.2f s, filesink %.2f s\n' $name "$tav" "$file"
  printf '%s: tavwritesink / filesink = %.3f (target <= %s: %s)\n' $name "$ratio" $target $verdict
  if [ -n "$split_pipeline" ]; then
    split=$(median <"$work/split.t")
    printf '%s: splitmuxsink %.2f s; splitmuxsink / tavwritesink = %.3f\n' $name "$split" "$(echo "$split / $tav" | bc -l)"
  fi
  echo
done
