#!/usr/bin/env bash
# Transport streams and elementary streams as a user writes them, at the
# smallest boundary, from a file and from a pipe: ffmpeg's MPEG-2 + MP2,
# H.264 + AAC and HEVC + AAC transport streams, an M2TS of H.264 + AC-3,
# GStreamer's muxer fed H.264 whose parameter sets come only at the start,
# and MPEG-2 video, H.264, MP2 and AC-3 elementary streams. Every volume:
# under the boundary, a whole number of packets, decoded alone by ffmpeg
# without an error line, its first video frame a key frame; the frames of
# all volumes those of the input but for the leading pictures of open GOPs
# at the cuts; each stream's payload over the volumes equal to the input's
# (tavjudge's walk of every PID; es_payload for elementary streams); every
# volume but the last ending within the input's widest GOP and 512 KiB of
# the boundary (the mean fill printed). One case writes onto a FAT32 image.
# Cases run side by side.
set -uo pipefail
. "$(dirname "$0")/e2e_lib.sh"
: "${ES_PAYLOAD:?ES_PAYLOAD names the judge of elementary stream sets}"

command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || { echo "ffmpeg and ffprobe are needed"; exit 77; }
if ! writer_available; then
  echo "this build has no writer: the writing cases are skipped"
  exit 77
fi

# bench/ts_matrix.sh runs the same cases at 100M with inputs ten times as long.
BOUNDARY=${TS_E2E_BOUNDARY:-11M}
LIMIT=$((${BOUNDARY%M} * 1024 * 1024))
SCALE=${TS_E2E_SCALE:-1}
PARALLEL=${TS_E2E_PARALLEL:-3}
SRC="testsrc2=size=640x360:rate=25,$(noise_filter 12)"
TONE="sine=frequency=440:sample_rate=48000"

x264() { ffmpeg -nostdin -v error -y -f lavfi -i "$SRC" -f lavfi -i "$TONE" -t $(($1 * SCALE)) -c:v libx264 -threads 1 -preset veryfast \
  -b:v 8M -maxrate 8M -bufsize 4M -g 50 -bf 2 "${@:2}"; }

# Inputs: name, then how it is made into "$1".
make_input() {  # name file
  local f=$2
  case $1 in
    ts-mpeg2) ffmpeg -nostdin -v error -y -f lavfi -i "$SRC" -f lavfi -i "$TONE" -t $((12 * SCALE)) -c:v mpeg2video -threads 1 -b:v 8M \
                -minrate 8M -maxrate 8M -bufsize 1835k -g 12 -bf 2 -c:a mp2 -b:a 192k -f mpegts "$f" ;;
    ts-h264) x264 12 -c:a aac -f mpegts "$f" ;;
    ts-hevc) ffmpeg -nostdin -v error -y -f lavfi -i "$SRC" -f lavfi -i "$TONE" -t $((10 * SCALE)) -c:v libx265 -preset ultrafast \
               -x265-params log-level=none:pools=1:frame-threads=1:keyint=50:vbv-maxrate=9000:vbv-bufsize=4000 -b:v 9M -c:a aac -f mpegts "$f" ;;
    m2ts-h264) x264 12 -c:a ac3 -b:a 384k -f mpegts -mpegts_m2ts_mode 1 "$f" ;;
    gst-h264)
      # An MP4 keeps SPS and PPS in its header only; h264parse puts them
      # once at the start of the byte stream and does not repeat them.
      x264 12 -c:a aac -bsf:v "filter_units=remove_types=7|8" -f mp4 "$f.mp4"
      gst-launch-1.0 -q filesrc location="$f.mp4" ! qtdemux name=d d.video_0 ! queue ! h264parse config-interval=0 ! \
        mpegtsmux name=m ! filesink location="$f" d.audio_0 ! queue ! aacparse ! m.
      rm -f "$f.mp4" ;;
    es-mpeg2) ffmpeg -nostdin -v error -y -f lavfi -i "$SRC" -t $((12 * SCALE)) -c:v mpeg2video -threads 1 -b:v 8M -minrate 8M -maxrate 8M \
                -bufsize 1835k -g 12 -bf 2 -f mpeg2video "$f" ;;
    es-h264)
      # Parameter sets only at the start: the first access unit's, then a
      # stream without any.
      x264 12 -an -f h264 "$f.full"
      ffmpeg -nostdin -v error -y -i "$f.full" -c copy -bsf:v "filter_units=pass_types=7|8" -frames:v 1 -f h264 "$f.sets"
      ffmpeg -nostdin -v error -y -i "$f.full" -c copy -bsf:v "filter_units=remove_types=7|8" -f h264 "$f.rest"
      cat "$f.sets" "$f.rest" >"$f"
      rm -f "$f.full" "$f.sets" "$f.rest" ;;
    es-mp2) ffmpeg -nostdin -v error -y -f lavfi -i "$TONE" -t $((560 * SCALE)) -c:a mp2 -b:a 192k -f mp2 "$f" ;;
    es-ac3) ffmpeg -nostdin -v error -y -f lavfi -i "$TONE" -ac 6 -t $((240 * SCALE)) -c:a ac3 -b:a 448k -f ac3 "$f" ;;
  esac
}

frames_of() {  # file v|a
  ffprobe -v error -count_frames -select_streams "$2:0" -show_entries stream=nb_read_frames -of csv=p=0 "$1" </dev/null |
    head -n1 | tr -dc '0-9'
}

# One case; its verdicts go to "$WORK/$label.out" as "ok ..."/"FAIL ..."/"note ...".
run_case() {  # label input-name extension source(file|pipe) kind(ts|video|audio) leading-pictures-per-cut [output-dir]
  local label=$1 name=$2 ext=$3 source=$4 kind=$5 leading=$6 target=${7:-}
  local dir="$WORK/$label" out="$WORK/$label.out"
  mkdir -p "$dir"
  : >"$out"
  local input="$dir/in.$ext"
  make_input "$name" "$input"
  if [ ! -s "$input" ]; then echo "FAIL $label: no input made" >>"$out"; return; fi
  local rec="${target:-$dir}/rec.$ext"
  if [ "$source" = pipe ]; then
    cat "$input" | $TAVWRITE write - -o "$rec" --boundary "$BOUNDARY" --quiet >/dev/null 2>"$dir/err.txt"
  else
    $TAVWRITE write "$input" -o "$rec" --boundary "$BOUNDARY" --quiet >/dev/null 2>"$dir/err.txt"
  fi
  local status=$?
  if [ $status -ne 0 ]; then echo "FAIL $label: write failed ($status): $(head -n1 "$dir/err.txt")" >>"$out"; return; fi

  local volumes=() v
  while read -r v; do volumes+=("$v"); done < <(volume_files "$rec")
  local count=${#volumes[@]} over=0 partial=0 errors=0 unkeyed=0 frames=0
  local packet=188
  [ "$name" = m2ts-h264 ] && packet=192
  local stream=v
  [ "$kind" = audio ] && stream=a
  for v in "${volumes[@]}"; do
    local size
    size=$(stat -c %s "$v")
    [ "$size" -gt "$LIMIT" ] && over=$((over + 1))
    [ "$kind" = ts ] && [ $((size % packet)) -ne 0 ] && partial=$((partial + 1))
    ffmpeg -nostdin -v error -i "$v" -f null - >/dev/null 2>"$v.decode"
    local lines
    lines=$(wc -l <"$v.decode")
    errors=$((errors + lines))
    [ "$lines" -gt 0 ] && echo "note $label $(basename "$v"): $(head -n1 "$v.decode")" >>"$out"
    if [ "$kind" != audio ]; then
      local key
      key=$(ffprobe -v error -select_streams v:0 -show_entries frame=key_frame -read_intervals "%+#1" -of csv=p=0 "$v" </dev/null |
        head -n1 | tr -dc '0-9')
      [ "$key" = 1 ] || unkeyed=$((unkeyed + 1))
    fi
    frames=$((frames + $(frames_of "$v" "$stream")))
  done
  local want lost
  want=$(frames_of "$input" "$stream")
  lost=$((want - frames))
  verdict() { if [ "$2" = yes ]; then echo "ok   $label: $1" >>"$out"; else echo "FAIL $label: $1" >>"$out"; fi; }
  yes_if() { if "$@"; then echo yes; else echo no; fi; }
  verdict "$count volumes (at least 2)" "$(yes_if test "$count" -ge 2)"
  verdict "$over volumes over the boundary" "$(yes_if test "$over" -eq 0)"
  [ "$kind" = ts ] && verdict "$partial volumes end inside a packet" "$(yes_if test "$partial" -eq 0)"
  verdict "$errors decoder error lines" "$(yes_if test "$errors" -eq 0)"
  [ "$kind" != audio ] && verdict "$unkeyed volumes start without a key frame" "$(yes_if test "$unkeyed" -eq 0)"
  verdict "$frames of $want frames decoded ($lost lost, at most $leading a cut allowed)" \
    "$(yes_if test "$lost" -ge 0 -a "$lost" -le $((leading * (count - 1))))"
  if [ "$kind" = ts ]; then
    local container=ts
    [ "$packet" = 192 ] && container=ts192
    $TAVJUDGE "$container" "$input" "$rec" "$LIMIT" | tr -d '\r' >"$dir/judge.txt"
    verdict "tavjudge: payload of every PID equal ($(grep -c '^stream=' "$dir/judge.txt") PIDs), whole packets" \
      "$(yes_if grep -qx 'verdict=pass' "$dir/judge.txt")"
    grep -v 'payload_equal=1' "$dir/judge.txt" | grep '^stream=' | sed "s/^/note $label: /" >>"$out"
  else
    local said
    said=$("$ES_PAYLOAD" "$input" "${volumes[@]}")
    verdict "the volumes hold the input's bytes: $said" "$(yes_if test "$said" = equal)"
  fi
  local fill
  fill=$(volume_fill "$input" "$rec" "$LIMIT")
  verdict "every volume but the last within the widest GOP and 512 KiB of the boundary: $fill" \
    "$(yes_if test "$(sed 's/.*short_volumes=\([0-9]*\).*/\1/' <<<"$fill")" = 0)"
  if [ "$kind" = ts ]; then
    verdict "volumes shows each volume's PCR" "$(yes_if test "$($TAVWRITE volumes "$rec" | grep -c ' pcr ')" -eq "$count")"
  fi
  rm -f "$input" "${volumes[@]}"
}

# label input extension source kind leading-pictures-per-cut
CASES=(
  "ts-mpeg2-file ts-mpeg2 ts file ts 2"
  "ts-h264-pipe ts-h264 ts pipe ts 0"
  "m2ts-h264-ac3-file m2ts-h264 m2ts file ts 0"
  "m2ts-h264-ac3-pipe m2ts-h264 m2ts pipe ts 0"
  "gst-h264-file gst-h264 ts file ts 0"
  "es-mpeg2-file es-mpeg2 m2v file video 2"
  "es-h264-pipe es-h264 h264 pipe video 0"
  "es-mp2-pipe es-mp2 mp2 pipe audio 0"
  "es-ac3-file es-ac3 ac3 file audio 0"
)
if ffmpeg -hide_banner -encoders 2>/dev/null | grep libx265 >/dev/null; then
  CASES+=("ts-hevc-file ts-hevc ts file ts 4")
else
  note "no libx265: the HEVC case is left out"
fi
command -v gst-launch-1.0 >/dev/null || { note "no GStreamer: its case is left out"; CASES=("${CASES[@]/gst-h264-file*/}"); }

# One case onto a FAT32 image, where the boundary is also the file system's.
if mount_image fat32 $((64 * SCALE)) "$WORK/fat"; then
  CASES+=("ts-h264-fat32 ts-h264 ts file ts 0 $WORK/fat")
elif [ "${TAVWRITE_REQUIRE_MOUNTS:-0}" = 1 ]; then
  bad "the FAT32 image cannot be mounted"
else
  note "no FAT32 image (needs root and /dev/fuse): its case is left out"
fi

labels=()
for c in "${CASES[@]}"; do
  [ -n "$c" ] || continue
  # shellcheck disable=SC2086
  set -- $c
  labels+=("$1")
  run_case "$@" &
  while [ "$(jobs -rp | wc -l)" -ge "$PARALLEL" ]; do wait -n; done
done
wait

for label in "${labels[@]}"; do
  while read -r word rest; do
    case $word in
      ok) ok "$rest" ;;
      FAIL) bad "$rest" ;;
      note) note "$rest" ;;
    esac
  done <"$WORK/$label.out"
done
finish
