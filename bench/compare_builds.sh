#!/usr/bin/env bash
# Compares the volumes of two builds of tavwrite byte for byte: a change
# that should not alter the output (a refactor, a speed-up) runs this
# against the build before it.
#
# Every input of the end-to-end suites' kinds (program streams of ffmpeg and
# GStreamer, DVD, MPEG-1, transport streams and M2TS, elementary video and
# audio streams, AVI 1.0 and OpenDML) is written by both builds at 11 MiB
# and, for the long inputs, 100 MiB, from the file and from a pipe, with
# media samples of 64 KiB and 192 KiB; every volume, the volume list and the
# program's messages must be the same.
#
#   bench/compare_builds.sh OLD/tavwrite NEW/tavwrite
#   COMPARE_DIR=dir   where the inputs are made once and kept (default build/compare-inputs)
#   COMPARE_LONG=0    skips the 100 MiB cases (their inputs take a few minutes to make)
#   COMPARE_JOBS=n    cases run at once (default: the number of cores)
#   COMPARE_GST="OLD/gst NEW/gst"   also compares the two builds' GStreamer
#                     element (the folders holding libgsttavwrite.so) on the
#                     program stream, transport stream and AVI inputs
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
old=${1:?usage: $0 OLD/tavwrite NEW/tavwrite}
new=${2:?usage: $0 OLD/tavwrite NEW/tavwrite}
inputs=${COMPARE_DIR:-$top/build/compare-inputs}
long=${COMPARE_LONG:-1}
jobs=${COMPARE_JOBS:-$(nproc)}
for program in "$old" "$new"; do [ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }; done
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }
mkdir -p "$inputs"
work=$(mktemp -d "${TMPDIR:-/tmp}/tavwrite-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TAVWRITE_USER_REGISTRY="$work/user.reg" TAVWRITE_MACHINE_REGISTRY="$work/machine.reg"

SRC="testsrc2=size=640x360:rate=25,noise=alls=12:allf=t"
PAL="testsrc2=size=720x576:rate=25,noise=alls=30:allf=t"
TONE="sine=frequency=440:sample_rate=48000"
ff() { ffmpeg -nostdin -v error -y "$@"; }
x264() { ff -f lavfi -i "$SRC" -f lavfi -i "$TONE" -t "$1" -c:v libx264 -preset veryfast -b:v 8M -maxrate 8M \
  -bufsize 4M -g 50 -bf 2 "${@:2}"; }

# make NAME FILE SECONDS-SCALE: one input.
make() {
  local name=$1 f=$2 s=$3
  case $name in
    vob) ff -f lavfi -i "$PAL" -f lavfi -i "$TONE" -t $((40 * s)) -c:v mpeg2video -b:v 8M -minrate 8M -maxrate 8M \
           -bufsize 1835k -g 12 -c:a mp2 -b:a 192k -f vob "$f" ;;
    dvd) ff -f lavfi -i "$PAL" -f lavfi -i "$TONE" -t $((40 * s)) -c:v mpeg2video -b:v 8M -minrate 8M -maxrate 8M \
           -bufsize 1835k -g 12 -c:a ac3 -f dvd "$f" ;;
    vcd) ff -f lavfi -i "testsrc2=size=352x288:rate=25,noise=alls=30:allf=t" -f lavfi -i "sine=sample_rate=44100" \
           -t $((40 * s)) -c:v mpeg1video -b:v 6M -minrate 6M -maxrate 6M -bufsize 1835k -g 12 -c:a mp2 -f vcd "$f" ;;
    mpeg1) ff -f lavfi -i "testsrc2=size=352x288:rate=25,noise=alls=30:allf=t" -f lavfi -i "sine=sample_rate=44100" \
             -t $((40 * s)) -c:v mpeg1video -b:v 6M -minrate 6M -maxrate 6M -bufsize 1835k -g 12 -c:a mp2 -f mpeg "$f" ;;
    ps-h264) x264 $((30 * s)) -c:a mp2 -f vob "$f" ;;
    gst-ps)
      ff -f lavfi -i "$PAL" -f lavfi -i "$TONE" -t $((40 * s)) -c:v mpeg2video -b:v 8M -minrate 8M -maxrate 8M \
        -bufsize 1835k -g 12 -c:a mp2 -b:a 192k -f mpegts "$f.ts"
      gst-launch-1.0 -q filesrc location="$f.ts" ! tsdemux name=d d. ! queue ! mpegvideoparse ! mpegpsmux name=m ! \
        filesink location="$f" d. ! queue ! mpegaudioparse ! m.
      rm -f "$f.ts" ;;
    ts-mpeg2) ff -f lavfi -i "$SRC" -f lavfi -i "$TONE" -t $((30 * s)) -c:v mpeg2video -b:v 8M -minrate 8M -maxrate 8M \
                -bufsize 1835k -g 12 -bf 2 -c:a mp2 -b:a 192k -f mpegts "$f" ;;
    ts-h264) x264 $((30 * s)) -c:a aac -f mpegts "$f" ;;
    m2ts) x264 $((30 * s)) -c:a ac3 -b:a 384k -f mpegts -mpegts_m2ts_mode 1 "$f" ;;
    es-mpeg2) ff -f lavfi -i "$SRC" -t $((30 * s)) -c:v mpeg2video -b:v 8M -minrate 8M -maxrate 8M -bufsize 1835k \
                -g 12 -bf 2 -f mpeg2video "$f" ;;
    es-h264) x264 $((30 * s)) -an -f h264 "$f" ;;
    es-mp2) ff -f lavfi -i "$TONE" -t $((560 * s)) -c:a mp2 -b:a 192k -f mp2 "$f" ;;
    es-ac3) ff -f lavfi -i "$TONE" -ac 6 -t $((240 * s)) -c:a ac3 -b:a 448k -f ac3 "$f" ;;
    avi-mpeg4) ff -f lavfi -i "testsrc2=size=640x480:rate=25,noise=alls=20:allf=t" -f lavfi -i "$TONE" -t $((30 * s)) \
                 -c:v mpeg4 -q:v 2 -g 12 -c:a pcm_s16le -f avi "$f" ;;
    avi-mjpeg) ff -f lavfi -i "testsrc2=size=320x240:rate=25" -f lavfi -i "$TONE" -t $((60 * s)) -c:v mjpeg -q:v 2 \
                 -c:a pcm_s16le -f avi "$f" ;;
    avi-odml) ff -f lavfi -i "testsrc2=size=640x480:rate=25" -f lavfi -i "$TONE" -t $((5 * s)) -c:v rawvideo \
                -pix_fmt bgr24 -c:a pcm_s16le -f avi "$f" ;;
  esac
}
extension() {
  case $1 in
    ts-*) echo ts ;; m2ts) echo m2ts ;; es-mpeg2) echo m2v ;; es-h264) echo h264 ;; es-mp2) echo mp2 ;;
    es-ac3) echo ac3 ;; avi-*) echo avi ;; *) echo mpg ;;
  esac
}

# The long inputs give several 100 MiB volumes; the OpenDML one passes 1 GiB
# (several RIFF forms).
long_scale() { [ "$1" = avi-odml ] && echo 10 || echo 8; }

short=(vob dvd vcd mpeg1 ps-h264 ts-mpeg2 ts-h264 m2ts es-mpeg2 es-h264 es-mp2 es-ac3 avi-mpeg4 avi-mjpeg avi-odml)
command -v gst-launch-1.0 >/dev/null && short+=(gst-ps)
longs=()
[ "$long" = 1 ] && longs=(vob ts-h264 es-h264 avi-mjpeg avi-odml)

echo "== making the inputs (kept in $inputs)"
plan=()
for name in "${short[@]}"; do plan+=("$name 1"); done
for name in "${longs[@]}"; do plan+=("$name $(long_scale "$name")"); done
export -f make ff x264
export SRC PAL TONE
for entry in "${plan[@]}"; do
  set -- $entry
  file="$inputs/$1.x$2.$(extension "$1")"
  [ -s "$file" ] || echo "make $1 '$file.part' $2 && mv '$file.part' '$file'"
done | xargs -P "$jobs" -I{} bash -c {}

# One case: both builds write the input; answers a line "same" or "DIFF ...".
run_case() {  # input boundary source sample
  local input=$1 boundary=$2 source=$3 sample=$4
  local label
  label="$(basename "$input") $boundary $source $sample"
  local dir="$work/$(echo "$label" | tr ' /' '__')"
  local which
  for which in old new; do
    local program=$old
    [ $which = new ] && program=$new
    mkdir -p "$dir/$which"
    local out="$dir/$which/out.${input##*.}" status=0
    if [ "$source" = pipe ]; then
      "$program" write - -o "$out" --boundary "$boundary" --sample-size "$sample" --quiet <"$input" \
        >"$dir/$which.stdout" 2>"$dir/$which.stderr" || status=$?
    else
      "$program" write "$input" -o "$out" --boundary "$boundary" --sample-size "$sample" --quiet \
        >"$dir/$which.stdout" 2>"$dir/$which.stderr" || status=$?
    fi
    echo "$status" >"$dir/$which.status"
    sed -i "s#$dir/$which#DIR#g" "$dir/$which.stdout" "$dir/$which.stderr"
  done
  local differs=""
  cmp -s "$dir/old.status" "$dir/new.status" || differs+=" status"
  cmp -s "$dir/old.stdout" "$dir/new.stdout" || differs+=" stdout"
  cmp -s "$dir/old.stderr" "$dir/new.stderr" || differs+=" stderr"
  local names
  names=$(cd "$dir/old" && ls | sort | tr '\n' ' ')
  [ "$names" = "$(cd "$dir/new" && ls | sort | tr '\n' ' ')" ] || differs+=" names"
  local volume
  for volume in $names; do
    cmp -s "$dir/old/$volume" "$dir/new/$volume" || differs+=" $volume"
  done
  local count
  count=$(echo "$names" | wc -w)
  if [ -z "$differs" ]; then
    echo "same  $label ($count volumes)"
  else
    echo "DIFF  $label:$differs"
  fi
  rm -rf "$dir"
}
export -f run_case
export old new work

echo "== writing every input with both builds"
{
  for name in "${short[@]}"; do
    file="$inputs/$name.x1.$(extension "$name")"
    for source in file pipe; do for sample in 64K 192K; do echo "$file 11M $source $sample"; done; done
  done
  for name in "${longs[@]}"; do
    file="$inputs/$name.x$(long_scale "$name").$(extension "$name")"
    for boundary in 11M 100M; do
      for source in file pipe; do for sample in 64K 192K; do echo "$file $boundary $source $sample"; done; done
    done
  done
} | xargs -P "$jobs" -L1 bash -c 'run_case "$@"' _ | sort -k2 | tee "$work/results.txt"
# The element: a file source with the caps a demuxer-less pipeline gives.
gst_case() {  # input caps boundary
  local input=$1 caps=$2 boundary=$3
  local label="element $(basename "$input") $boundary"
  local dir="$work/$(echo "$label" | tr ' /' '__')" which plugins
  for which in old new; do
    plugins=${gst_old}
    [ $which = new ] && plugins=${gst_new}
    mkdir -p "$dir/$which"
    GST_PLUGIN_PATH=$plugins GST_REGISTRY="$work/registry-$which.bin" gst-launch-1.0 -q filesrc location="$input" \
      blocksize=196608 ! "$caps" ! tavwritesink location="$dir/$which/out.${input##*.}" max-size-bytes="$boundary" \
      >"$dir/$which.log" 2>&1 || echo "failed" >>"$dir/$which.log"
    sed -i "s#$dir/$which#DIR#g" "$dir/$which.log"
  done
  local differs="" names volume
  cmp -s "$dir/old.log" "$dir/new.log" || differs+=" messages"
  names=$(cd "$dir/old" && ls | sort | tr '\n' ' ')
  [ "$names" = "$(cd "$dir/new" && ls | sort | tr '\n' ' ')" ] || differs+=" names"
  for volume in $names; do cmp -s "$dir/old/$volume" "$dir/new/$volume" || differs+=" $volume"; done
  if [ -z "$differs" ]; then echo "same  $label ($(echo "$names" | wc -w) volumes)"; else echo "DIFF  $label:$differs"; fi
  rm -rf "$dir"
}
if [ -n "${COMPARE_GST:-}" ] && command -v gst-launch-1.0 >/dev/null; then
  read -r gst_old gst_new <<<"$COMPARE_GST"
  export -f gst_case
  export gst_old gst_new
  echo "== the element of both builds"
  {
    echo "$inputs/vob.x1.mpg video/mpeg,systemstream=true,mpegversion=2 11534335"
    echo "$inputs/dvd.x1.mpg video/mpeg,systemstream=true,mpegversion=2 11534335"
    echo "$inputs/ts-h264.x1.ts video/mpegts,systemstream=true,packetsize=188 11534335"
    echo "$inputs/avi-mjpeg.x1.avi video/x-msvideo 11534335"
    echo "$inputs/avi-mpeg4.x1.avi video/x-msvideo 11534335"
    if [ "$long" = 1 ]; then
      echo "$inputs/vob.x8.mpg video/mpeg,systemstream=true,mpegversion=2 104857600"
      echo "$inputs/avi-odml.x10.avi video/x-msvideo 104857600"
    fi
  } | xargs -P "$jobs" -L1 bash -c 'gst_case "$@"' _ | sort -k2 | tee -a "$work/results.txt"
fi

same=$(grep -c '^same' "$work/results.txt" || true)
diffs=$(grep -c '^DIFF' "$work/results.txt" || true)
echo "== $same cases the same, $diffs different"
[ "$diffs" -eq 0 ]
