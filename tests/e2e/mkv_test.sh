#!/usr/bin/env bash
# Matroska and WebM as users record them, at the smallest boundary: ffmpeg's
# -f matroska H.264 + AAC to a file and to a pipe, -f webm VP9 + Opus, FLAC
# alone, and GStreamer's matroskamux into tavwritesink, seekable (it goes
# back to fill in sizes and Cues) and streamable=true. Every volume: under
# the boundary, read by ffprobe, decoded alone by ffmpeg without an error
# line with its first video frame a key frame, played by GStreamer's
# decodebin, identified by mkvmerge and, as mkvinfo shows it, finished with
# its Segment size and its own Cues and Duration; the packets of every track over the
# volumes those of the input (ffmpeg's framemd5 of a stream copy); every
# volume but the last within the widest GOP and 512 KiB of the boundary
# (ended at the last key frame that fits); `tavwrite
# volumes` shows each volume's times, Clusters and Cues. One later
# volume is seeked into (-ss) and lands on the frame its own Cluster holds.
# Cases run side by side.
set -uo pipefail
. "$(dirname "$0")/e2e_lib.sh"

for tool in ffmpeg ffprobe mkvmerge mkvinfo; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/deps.sh installs it)"; exit 77; }
done
if ! writer_available; then
  echo "this build has no writer: the writing cases are skipped"
  exit 77
fi

# bench/mkv_matrix.sh runs the same cases at 100M with longer inputs.
BOUNDARY=${MKV_E2E_BOUNDARY:-11M}
LIMIT=$((${BOUNDARY%M} * 1024 * 1024))
SCALE=${MKV_E2E_SCALE:-1}
PARALLEL=${MKV_E2E_PARALLEL:-3}
SRC="testsrc2=size=640x360:rate=25,noise=alls=12:allf=t"
TONE="sine=frequency=440:sample_rate=48000"

# The length is the inputs' (-t before -i), so that to a pipe ffmpeg writes
# an Info without a Duration, as it does for a live source.
x264() { ffmpeg -nostdin -v error -y -t $((14 * SCALE)) -f lavfi -i "$SRC" -t $((14 * SCALE)) -f lavfi -i "$TONE" \
  -c:v libx264 -threads 1 -preset veryfast -b:v 8M -maxrate 8M -bufsize 4M -g 50 -bf 2 -c:a aac "$@"; }

# How far a volume's Duration (ffprobe's format duration) is from the span
# of its packets (the last one's end less the first one's time), in ms.
duration_error() {  # file
  local said
  said=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1" </dev/null)
  ffprobe -v error -show_entries packet=pts_time,duration_time -of csv=p=0 "$1" </dev/null |
    awk -F, -v said="$said" '$1 ~ /^[0-9.]+$/ { d = ($2 ~ /^[0-9.]+$/) ? $2 : 0
        if (!n || $1 < lo) lo = $1; if (!n || $1 + d > hi) hi = $1 + d; n++ }
      END { if (said !~ /^[0-9.]+$/) print "none"; else { e = (said - (hi - lo)) * 1000; printf "%d\n", e < 0 ? -e : e } }'
}

# Inputs: name, then how it is made into "$1" (or, for the pipe, written
# to standard output).
make_input() {  # name file
  local f=$2
  case $1 in
    mkv-h264) x264 -f matroska "$f" ;;
    webm-vp9)
      ffmpeg -nostdin -v error -y -f lavfi -i "$SRC" -f lavfi -i "$TONE" -t $((14 * SCALE)) -c:v libvpx-vp9 -threads 1 \
        -deadline realtime -cpu-used 8 -b:v 8M -minrate 8M -maxrate 8M -g 50 -c:a libopus -f webm "$f" ;;
    mka-flac)
      # Noise does not compress: 8 channels of it at 96 kHz fill a volume
      # in seconds.
      ffmpeg -nostdin -v error -y -f lavfi -i "aevalsrc=$(printf 'random(%d)-0.5|' 0 1 2 3 4 5 6 7)0:s=96000" \
        -t $((6 * SCALE)) -af "pan=7.1|c0=c0|c1=c1|c2=c2|c3=c3|c4=c4|c5=c5|c6=c6|c7=c7" -c:a flac -sample_fmt s32 \
        -f matroska "$f" ;;
    # matroskamux writes B-frames of H.264 with time stamps ffmpeg finds out
    # of order: a stream without them.
    gst-source) x264 -bf 0 -f matroska "$f" ;;
  esac
}

# The packets of every track, in order: "stream md5" lines.
packets_of() {  # file
  ffmpeg -nostdin -v error -i "$1" -map 0 -c copy -f framemd5 - </dev/null | grep -v '^#' | awk -F, '{print $1, $NF}'
}

remux_pipeline() {  # source sink... (matroskamux options come in MUX)
  gst-launch-1.0 -q filesrc location="$1" ! matroskademux name=d d.video_0 ! queue ! h264parse ! \
    matroskamux name=m $MUX ! "${@:2}" d.audio_0 ! queue ! aacparse ! m.
}

# One case; its verdicts go to "$WORK/$label.out" as "ok ..."/"FAIL ..."/"note ...".
run_case() {  # label input-name extension source(file|pipe|gst|gst-streamable) kind(video|audio)
  local label=$1 name=$2 ext=$3 source=$4 kind=$5
  local dir="$WORK/$label" out="$WORK/$label.out"
  mkdir -p "$dir"
  : >"$out"
  local input="$dir/in.$ext" rec="$dir/rec.$ext" status=0
  case $source in
    file)
      make_input "$name" "$input"
      $TAVWRITE write "$input" -o "$rec" --boundary "$BOUNDARY" --quiet >/dev/null 2>"$dir/err.txt"
      status=$? ;;
    pipe)
      # The muxer writes to a pipe (no going back): unknown sizes.
      x264 -f matroska - | tee "$input" | $TAVWRITE write - -o "$rec" --boundary "$BOUNDARY" --quiet \
        >/dev/null 2>"$dir/err.txt"
      status=$? ;;
    gst*)
      local MUX=""
      [ "$source" = gst-streamable ] && MUX="streamable=true"
      make_input gst-source "$dir/source.mkv"
      remux_pipeline "$dir/source.mkv" filesink location="$input"
      remux_pipeline "$dir/source.mkv" tavwritesink location="$rec" max-size-bytes="$LIMIT" >"$dir/err.txt" 2>&1
      status=$?
      rm -f "$dir/source.mkv" ;;
  esac
  if [ ! -s "$input" ]; then echo "FAIL $label: no input made" >>"$out"; return; fi
  if [ $status -ne 0 ]; then echo "FAIL $label: write failed ($status): $(head -n1 "$dir/err.txt")" >>"$out"; return; fi
  case $source in gst*) ;; *)
    if [ "$(warning_lines "$dir/err.txt")" = 0 ]; then echo "ok   $label: no warning line" >>"$out"
    else echo "FAIL $label: warning lines: $(grep warning: "$dir/err.txt" | head -n2)" >>"$out"; fi ;;
  esac

  local volumes=() v
  while read -r v; do volumes+=("$v"); done < <(volume_files "$rec")
  local count=${#volumes[@]} over=0 errors=0 unkeyed=0 unread=0 gsterr=0 mkverr=0 unfinished=0 misdated=0 worst=0
  for v in "${volumes[@]}"; do
    # Its own Duration, within 25 ms (less than a frame) of its packets' span (matroskamux
    # streamable leaves no room for one in the first volume's Info).
    local error
    error=$(duration_error "$v")
    if [ "$source" != gst-streamable ] || [ "$v" != "${volumes[0]}" ]; then
      if [ "$error" = none ] || [ "$error" -gt 25 ]; then
        misdated=$((misdated + 1))
        echo "note $label $(basename "$v"): Duration off its packets' span by ${error} ms" >>"$out"
      elif [ "$error" -gt "$worst" ]; then
        worst=$error
      fi
    fi
    [ "$(stat -c %s "$v")" -gt "$LIMIT" ] && over=$((over + 1))
    ffprobe -v error -show_streams "$v" </dev/null >/dev/null 2>&1 || unread=$((unread + 1))
    ffmpeg -nostdin -v error -i "$v" -f null - >/dev/null 2>"$v.decode"
    local lines
    lines=$(wc -l <"$v.decode")
    errors=$((errors + lines))
    [ "$lines" -gt 0 ] && echo "note $label $(basename "$v"): $(head -n1 "$v.decode")" >>"$out"
    if [ "$kind" = video ]; then
      local key
      key=$(ffprobe -v error -select_streams v:0 -show_entries frame=key_frame -read_intervals "%+#1" -of csv=p=0 "$v" \
        </dev/null | head -n1 | tr -dc '0-9')
      [ "$key" = 1 ] || unkeyed=$((unkeyed + 1))
    fi
    if command -v gst-launch-1.0 >/dev/null; then
      gst-launch-1.0 -q filesrc location="$v" ! decodebin ! fakesink >"$v.gst" 2>&1 </dev/null || gsterr=$((gsterr + 1))
      grep -q 'ERROR\|CRITICAL' "$v.gst" && gsterr=$((gsterr + 1))
    fi
    mkvmerge --identify "$v" >"$v.mkv" 2>&1 || { mkverr=$((mkverr + 1)); echo "note $label $(basename "$v"): $(head -n1 "$v.mkv")" >>"$out"; }
    # Finished at the end of the stream: its Segment's size (none where the
    # muxer leaves its Clusters of unknown size, which a Segment of known
    # size may not hold), its own Cues.
    mkvinfo -a "$v" >"$v.info" 2>&1
    local sized='^+ Segment: size [0-9]'
    [ "$source" = gst-streamable ] && sized='^+ Segment: size unknown'
    { grep -q "$sized" "$v.info" && grep -q '^|+ Cues' "$v.info" &&
      ! grep -qi 'error\|warning' "$v.info"; } || unfinished=$((unfinished + 1))
  done
  verdict() { if [ "$2" = yes ]; then echo "ok   $label: $1" >>"$out"; else echo "FAIL $label: $1" >>"$out"; fi; }
  yes_if() { if "$@"; then echo yes; else echo no; fi; }
  verdict "$count volumes (at least 2)" "$(yes_if test "$count" -ge 2)"
  verdict "$over volumes over the boundary" "$(yes_if test "$over" -eq 0)"
  verdict "$unread volumes ffprobe cannot read" "$(yes_if test "$unread" -eq 0)"
  verdict "$errors decoder error lines" "$(yes_if test "$errors" -eq 0)"
  [ "$kind" = video ] && verdict "$unkeyed volumes start without a key frame" "$(yes_if test "$unkeyed" -eq 0)"
  command -v gst-launch-1.0 >/dev/null && verdict "$gsterr volumes decodebin fails on" "$(yes_if test "$gsterr" -eq 0)"
  verdict "$mkverr volumes mkvmerge cannot identify" "$(yes_if test "$mkverr" -eq 0)"
  verdict "$misdated volumes whose Duration is not their own (worst ${worst} ms off their packets' span)" \
    "$(yes_if test "$misdated" -eq 0)"
  verdict "$unfinished volumes without their Segment size and Cues, or that mkvinfo warns about" \
    "$(yes_if test "$unfinished" -eq 0)"
  packets_of "$input" >"$dir/in.md5"
  for v in "${volumes[@]}"; do packets_of "$v"; done >"$dir/out.md5"
  verdict "the packets of every track over the volumes are the input's ($(wc -l <"$dir/in.md5") packets)" \
    "$(yes_if cmp -s "$dir/in.md5" "$dir/out.md5")"
  local fill
  fill=$(volume_fill "$input" "$rec" "$LIMIT")
  verdict "every volume but the last within the widest GOP and 512 KiB of the boundary: $fill" \
    "$(yes_if test "$(sed 's/.*short_volumes=\([0-9]*\).*/\1/' <<<"$fill")" = 0)"
  verdict "volumes shows each volume's times, Clusters and Cues" \
    "$(yes_if test "$($TAVWRITE volumes "$rec" | grep -Ec 'time [0-9.]+-[0-9.]+  clusters [1-9][0-9]*  cues [1-9]')" -eq "$count")"
  if [ "$kind" = video ] && [ "$count" -ge 2 ]; then
    # Into the middle of the second volume: ffmpeg lands at or before the
    # time asked (a key frame), inside that volume.
    local first last target landed
    first=$(ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 "${volumes[1]}" </dev/null | head -n1)
    last=$(ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 "${volumes[1]}" </dev/null | sort -g | tail -n1)
    target=$(awk -v a="$first" -v b="$last" 'BEGIN { printf "%.3f", (a + b) / 2 }')
    landed=$(ffprobe -v error -read_intervals "${target}%+#1" -select_streams v:0 -show_entries packet=pts_time,flags \
      -of csv=p=0 "${volumes[1]}" </dev/null | head -n1)
    verdict "a seek to ${target}s in volume 2 lands on a key frame inside it (${landed})" \
      "$(yes_if awk -v l="${landed%%,*}" -v a="$first" -v t="$target" -v f="${landed#*,}" \
        'BEGIN { exit !(l >= a && l <= t + 0.001 && index(f, "K") == 1) }')"
  fi
  rm -f "$input" "${volumes[@]}"
}

# label input extension source kind
CASES=(
  "mkv-h264-aac-file mkv-h264 mkv file video"
  "mkv-h264-aac-pipe mkv-h264 mkv pipe video"
  "mka-flac-file mka-flac mka file audio"
)
if ffmpeg -hide_banner -encoders 2>/dev/null | grep libvpx-vp9 >/dev/null; then
  CASES+=("webm-vp9-opus-file webm-vp9 webm file video")
else
  note "no libvpx-vp9: the WebM case is left out"
fi
if command -v gst-launch-1.0 >/dev/null && gst-inspect-1.0 tavwritesink >/dev/null 2>&1; then
  CASES+=("gst-matroskamux-seekable gst mkv gst video" "gst-matroskamux-streamable gst mkv gst-streamable video")
else
  note "no GStreamer or no tavwritesink on GST_PLUGIN_PATH: the matroskamux cases are left out"
fi

# A disk that fills in the second volume: every volume plays, the last one
# up to its last whole block, each with its Cues.
full_disk_case() {
  local label=mkv-full-disk dir="$WORK/full" out="$WORK/mkv-full-disk.out"
  : >"$out"
  if ! mountpoint -q "$dir"; then
    echo "note no tmpfs could be mounted (needs root): the full-disk case is left out" >>"$out"
    return
  fi
  x264 -f matroska "$WORK/full-in.mkv"
  $TAVWRITE write "$WORK/full-in.mkv" -o "$dir/rec.mkv" --boundary "$BOUNDARY" --quiet >/dev/null 2>"$WORK/full-err.txt"
  local status=$? volumes=() v errors=0 unfinished=0
  while read -r v; do volumes+=("$v"); done < <(volume_files "$dir/rec.mkv")
  verdict() { if [ "$2" = yes ]; then echo "ok   $label: $1" >>"$out"; else echo "FAIL $label: $1" >>"$out"; fi; }
  yes_if() { if "$@"; then echo yes; else echo no; fi; }
  verdict "the write fails with the full disk ($(grep -c ENOSPC "$WORK/full-err.txt") ENOSPC message)" \
    "$(yes_if test "$status" -ne 0 -a "$(grep -c ENOSPC "$WORK/full-err.txt")" -ge 1)"
  for v in "${volumes[@]}"; do
    errors=$((errors + $(ffmpeg -nostdin -v error -i "$v" -f null - 2>&1 </dev/null | wc -l)))
    mkvinfo -a "$v" >"$WORK/full.info" 2>&1
    { grep -q '^+ Segment: size [0-9]' "$WORK/full.info" && grep -q '^|+ Cues' "$WORK/full.info" &&
      ! grep -qi 'error\|warning' "$WORK/full.info"; } || unfinished=$((unfinished + 1))
  done
  verdict "${#volumes[@]} volumes (at least 2)" "$(yes_if test "${#volumes[@]}" -ge 2)"
  verdict "$errors decoder error lines over the volumes of the full disk" "$(yes_if test "$errors" -eq 0)"
  verdict "$unfinished volumes of the full disk without their Segment size and Cues" "$(yes_if test "$unfinished" -eq 0)"
  rm -f "$WORK/full-in.mkv"
}

# Killed (kill -9) while the second volume fills (the input stalls there):
# every volume before it plays whole, the last one up to where it stops;
# `tavwrite repair` then finishes every volume (0 error lines, its own
# Segment size, Cues and Duration), and a second repair changes nothing.
killed_case() {
  local label=mkv-killed dir="$WORK/killed" out="$WORK/mkv-killed.out"
  : >"$out"
  mkdir -p "$dir"
  x264 -f matroska "$dir/in.mkv"
  local stall=$((LIMIT + LIMIT / 8))
  { head -c "$stall" "$dir/in.mkv"; sleep 5; tail -c +$((stall + 1)) "$dir/in.mkv"; } |
    $TAVWRITE write - -o "$dir/rec.mkv" --boundary "$BOUNDARY" --quiet >/dev/null 2>&1 &
  local writer=$! waited=0
  while [ ! -s "$dir/rec.-vol-02.mkv" ] && [ $waited -lt 200 ]; do sleep 0.05; waited=$((waited + 1)); done
  sleep 1
  kill -9 "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
  local volumes=() v errors=0 frames=0 last unfinished=0
  while read -r v; do volumes+=("$v"); done < <(volume_files "$dir/rec.mkv")
  verdict() { if [ "$2" = yes ]; then echo "ok   $label: $1" >>"$out"; else echo "FAIL $label: $1" >>"$out"; fi; }
  yes_if() { if "$@"; then echo yes; else echo no; fi; }
  verdict "${#volumes[@]} volumes before the kill (at least 2)" "$(yes_if test "${#volumes[@]}" -ge 2)"
  last=${volumes[${#volumes[@]}-1]}
  for v in "${volumes[@]}"; do
    [ "$v" = "$last" ] && continue
    errors=$((errors + $(ffmpeg -nostdin -v error -i "$v" -f null - 2>&1 </dev/null | wc -l)))
  done
  verdict "$errors decoder error lines over the volumes before the last" "$(yes_if test "$errors" -eq 0)"
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$last" \
    </dev/null 2>/dev/null | tr -dc '0-9')
  verdict "the last volume decodes as written (${frames:-0} frames)" "$(yes_if test "${frames:-0}" -gt 0)"
  $TAVWRITE repair "$dir/rec.mkv" >/dev/null 2>"$dir/repair.txt"
  verdict "repair finishes the set ($(head -n1 "$dir/repair.txt"))" "$(yes_if grep -q 'mended' "$dir/repair.txt")"
  errors=0
  local misdated=0 error
  for v in "${volumes[@]}"; do
    errors=$((errors + $(ffmpeg -nostdin -v error -i "$v" -f null - 2>&1 </dev/null | wc -l)))
    error=$(duration_error "$v")
    { [ "$error" != none ] && [ "$error" -le 25 ]; } || misdated=$((misdated + 1))
    mkvinfo -a "$v" >"$dir/info.txt" 2>&1
    { grep -q '^+ Segment: size [0-9]' "$dir/info.txt" && grep -q '^|+ Cues' "$dir/info.txt" &&
      ! grep -qi 'error\|warning' "$dir/info.txt"; } || unfinished=$((unfinished + 1))
  done
  verdict "$errors decoder error lines over the repaired volumes" "$(yes_if test "$errors" -eq 0)"
  verdict "$unfinished repaired volumes without their Segment size and Cues" "$(yes_if test "$unfinished" -eq 0)"
  verdict "$misdated repaired volumes whose Duration is not their own" "$(yes_if test "$misdated" -eq 0)"
  local before after
  before=$(cat "${volumes[@]}" | md5sum)
  $TAVWRITE repair "$dir/rec.mkv" >/dev/null 2>"$dir/repair2.txt"
  after=$(cat "${volumes[@]}" | md5sum)
  verdict "a second repair changes nothing ($(head -n1 "$dir/repair2.txt"))" "$(yes_if test "$before" = "$after")"
  rm -f "$dir/in.mkv" "${volumes[@]}"
}

# The mount is the main shell's, so that the cleanup unmounts it.
mkdir -p "$WORK/full"
mount -t tmpfs -o size=$(((LIMIT + LIMIT / 10) / 1048576 + 1))m tmpfs "$WORK/full" 2>/dev/null && MOUNTS+=("$WORK/full")
labels=(mkv-full-disk mkv-killed)
full_disk_case &
killed_case &
for c in "${CASES[@]}"; do
  # shellcheck disable=SC2086
  set -- $c
  labels+=("$1")
  run_case "$@" &
  while [ "$(jobs -rp | wc -l)" -ge "$PARALLEL" ]; do wait -n; done
done
wait

take_case_verdicts "${labels[@]}"

# Noise between two Clusters: the input cannot be followed there and is cut
# by size until the next Cluster; every volume at most the boundary, exit 0,
# one warning line that says so.
mkdir -p "$WORK/lost"
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=640x360:rate=25,$(noise_filter 12)" -f lavfi -i "sine=frequency=440" \
  -t 20 -c:v libx264 -threads 1 -preset veryfast -b:v 6M -g 25 -c:a aac -f matroska "$WORK/lost/in.mkv"
python3 - "$WORK/lost/in.mkv" "$WORK/lost/noise.mkv" <<'PY'
import random, sys
data = open(sys.argv[1], 'rb').read()
clusters = [i for i in range(len(data)) if data.startswith(b'\x1f\x43\xb6\x75', i)]
at = clusters[len(clusters) // 2]
noise = random.Random(7).randbytes(1_000_000)
open(sys.argv[2], 'wb').write(data[:at] + noise + data[at:])
PY
$TAVWRITE write "$WORK/lost/noise.mkv" -o "$WORK/lost/rec.mkv" --boundary "$BOUNDARY" --quiet >/dev/null 2>"$WORK/lost/err.txt"
check "noise between Clusters: exit 0 (got $?)" test $? -eq 0
over=0
while read -r v; do [ "$(stat -c %s "$v")" -gt "$LIMIT" ] && over=$((over + 1)); done < <(volume_files "$WORK/lost/rec.mkv")
check "noise between Clusters: every volume at most the boundary ($over over)" test "$over" = 0
check "noise between Clusters: one warning line ($(warning_lines "$WORK/lost/err.txt"))" test "$(warning_lines "$WORK/lost/err.txt")" = 1
check "noise between Clusters: it says the input cannot be followed" \
  grep -q "warning: volume [0-9]* (.*), byte [0-9]* of the stream: the Matroska input cannot be followed" "$WORK/lost/err.txt"
finish
