#!/usr/bin/env bash
# Recording controls as a user meets them: volumes cut by time
# (--max-duration) in each family (program, transport and elementary
# streams, AVI, Matroska, fragmented MP4), the size boundary winning where
# it comes first (program, transport and elementary streams, AVI), and a
# new volume asked for while writing from a pipe, by SIGUSR1 and by a line
# on the control FIFO (every family). Every set: no volume over the
# boundary, every stream's payload equal to the input's, every volume
# decoded alone without an error line and starting on a key frame; by time,
# every volume but the last lasts the duration up to one GOP (1 s here); on
# request, the new volume begins at the first key frame after the bytes
# delivered when the request was taken.
#
# Exits 77 (skipped) when this build has no writer.
set -uo pipefail
. "$(dirname "$0")/e2e_lib.sh"
: "${ES_PAYLOAD:?ES_PAYLOAD names the judge of elementary stream sets}"

command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || { echo "ffmpeg and ffprobe are needed"; exit 77; }
if ! writer_available; then
  echo "this build has no writer: the writing cases are skipped"
  exit 77
fi

LIMIT=$((11 * 1024 * 1024))
SRC="testsrc2=size=320x180:rate=25"
TONE="sine=frequency=440:sample_rate=48000"

# Inputs of 60 s with a key frame every second.
make_input() {  # name file
  case $1 in
    ps) ffmpeg -nostdin -v error -y -f lavfi -i "$SRC" -f lavfi -i "$TONE" -t 60 -c:v mpeg2video -threads 1 -b:v 800k -g 25 -bf 2 \
          -c:a mp2 -b:a 128k -f vob "$2" ;;
    ts) ffmpeg -nostdin -v error -y -f lavfi -i "$SRC" -f lavfi -i "$TONE" -t 60 -c:v libx264 -threads 1 -preset veryfast -b:v 400k \
          -g 25 -bf 2 -c:a aac -b:a 96k -f mpegts "$2" ;;
    es) ffmpeg -nostdin -v error -y -f lavfi -i "$SRC" -t 60 -c:v libx264 -threads 1 -preset veryfast -b:v 300k -g 25 -f h264 "$2" ;;
    avi) ffmpeg -nostdin -v error -y -f lavfi -i "$SRC" -f lavfi -i "$TONE" -t 60 -c:v mpeg4 -threads 1 -b:v 600k -g 25 \
          -c:a libmp3lame -b:a 96k -f avi "$2" ;;
    mkv|mp4) local mux=(-f matroska)
      [ "$1" = mp4 ] && mux=(-movflags +frag_keyframe+empty_moov -f mp4)
      ffmpeg -nostdin -v error -y -f lavfi -i "$SRC" -f lavfi -i "$TONE" -t 60 -c:v libx264 -threads 1 -preset veryfast \
        -b:v 400k -g 25 -bf 2 -c:a aac -b:a 96k "${mux[@]}" "$2" ;;
    # 16 Mbit/s: 10 s of it are well over the boundary, even as volumes
    # fill to the last key frame that fits.
    ts-large) ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=640x360:rate=25,noise=alls=20:allf=t" -t 20 \
          -c:v libx264 -threads 1 -preset ultrafast -b:v 16M -minrate 16M -maxrate 16M -bufsize 6M -g 25 -f mpegts "$2" ;;
    ps-large) ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=640x360:rate=25,noise=alls=20:allf=t" -t 14 \
          -c:v mpeg2video -threads 1 -b:v 16M -minrate 16M -maxrate 16M -bufsize 4M -g 25 -bf 2 -f vob "$2" ;;
    es-large) ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=640x360:rate=25,noise=alls=20:allf=t" -t 14 \
          -c:v libx264 -threads 1 -preset ultrafast -b:v 16M -minrate 16M -maxrate 16M -bufsize 6M -g 25 -f h264 "$2" ;;
    avi-large) ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=640x360:rate=25,noise=alls=20:allf=t" -t 14 \
          -c:v mpeg4 -threads 1 -b:v 16M -minrate 16M -maxrate 16M -bufsize 6M -g 25 -f avi "$2" ;;
  esac
}

# Each stream's packets in its own order, without their times: stream,
# size, checksum (ffmpeg's framemd5 of a stream copy).
packets() {  # file...
  local f
  for f in "$@"; do
    ffmpeg -nostdin -v error -i "$f" -map 0 -c copy -f framemd5 - 2>/dev/null </dev/null | grep -v '^#' |
      awk -F', *' '{print $1, $5, $6}'
  done | sort -s -k1,1n
}

video_seconds() {  # volume
  local frames
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1" </dev/null |
    head -n1 | tr -dc '0-9')
  echo "${frames:-0}"
}

# Facts every set must show; verdicts to "$out".
judge_set() {  # label kind(ps|ts|es|avi|mkv|mp4) input first-volume out
  local label=$1 kind=$2 input=$3 rec=$4 out=$5 v over=0 errors=0 unkeyed=0
  local volumes=()
  while read -r v; do volumes+=("$v"); done < <(volume_files "$rec")
  for v in "${volumes[@]}"; do
    [ "$(stat -c %s "$v")" -gt "$LIMIT" ] && over=$((over + 1))
    ffmpeg -nostdin -v error -i "$v" -f null - >/dev/null 2>"$v.decode"
    errors=$((errors + $(wc -l <"$v.decode")))
    local key
    key=$(ffprobe -v error -select_streams v:0 -show_entries frame=key_frame -read_intervals "%+#1" -of csv=p=0 "$v" </dev/null |
      head -n1 | tr -dc '0-9')
    [ "$key" = 1 ] || unkeyed=$((unkeyed + 1))
  done
  verdict "$label: ${#volumes[@]} volumes, $over over the boundary" test "$over" -eq 0
  verdict "$label: $errors decoder error lines" test "$errors" -eq 0
  verdict "$label: $unkeyed volumes start without a key frame" test "$unkeyed" -eq 0
  if [ "$kind" = mkv ] || [ "$kind" = mp4 ]; then
    local gsterrors=0
    if command -v gst-launch-1.0 >/dev/null; then
      for v in "${volumes[@]}"; do
        gst-launch-1.0 -q filesrc location="$v" ! decodebin ! fakesink >"$v.gst" 2>&1 </dev/null || gsterrors=$((gsterrors + 1))
        grep -q 'ERROR\|CRITICAL' "$v.gst" && gsterrors=$((gsterrors + 1))
      done
    fi
    verdict "$label: $gsterrors volumes GStreamer's decodebin fails on" test "$gsterrors" -eq 0
    packets "$input" >"$rec.in.md5"
    packets "${volumes[@]}" >"$rec.out.md5"
    verdict "$label: every stream's packets over the volumes are the input's ($(wc -l <"$rec.in.md5") packets)" \
      cmp -s "$rec.in.md5" "$rec.out.md5"
  elif [ "$kind" = es ]; then
    local said
    said=$("$ES_PAYLOAD" "$input" "${volumes[@]}")
    verdict "$label: the volumes hold the input's bytes ($said)" test "$said" = equal
  else
    $TAVJUDGE "$kind" "$input" "$rec" "$LIMIT" | tr -d '\r' >"$rec.judge"
    verdict "$label: every stream's payload equals the input's" grep -qx 'verdict=pass' "$rec.judge"
  fi
}

verdict() {  # what command...
  local what=$1; shift
  if "$@"; then echo "ok   $what" >>"$out"; else echo "FAIL $what" >>"$out"; fi
}

# By time: every volume but the last lasts 10 s up to one GOP of 25 frames.
timed_case() {  # kind extension
  local kind=$1 ext=$2 label="$1 at --max-duration 10s" dir="$WORK/timed-$1"
  out="$WORK/timed-$1.out"
  : >"$out"
  mkdir -p "$dir"
  make_input "$kind" "$dir/in.$ext"
  $TAVWRITE write "$dir/in.$ext" -o "$dir/rec.$ext" --max-duration 10s --quiet >/dev/null 2>"$dir/err.txt" ||
    { echo "FAIL $label: write failed: $(head -n1 "$dir/err.txt")" >>"$out"; return; }
  local volumes=() v frames=()
  while read -r v; do volumes+=("$v"); done < <(volume_files "$dir/rec.$ext")
  for v in "${volumes[@]}"; do frames+=("$(video_seconds "$v")"); done
  local last=$((${#volumes[@]} - 1)) i bad_length=0
  for ((i = 0; i < last; i++)); do
    [ "${frames[$i]}" -ge 250 ] && [ "${frames[$i]}" -le 275 ] || bad_length=$((bad_length + 1))
  done
  verdict "$label: 6 volumes (${#volumes[@]})" test "${#volumes[@]}" -eq 6
  verdict "$label: every volume but the last 10 s up to a GOP (frames: ${frames[*]})" test "$bad_length" -eq 0
  judge_set "$label" "$kind" "$dir/in.$ext" "$dir/rec.$ext" "$out"
}

# The size wins: 10 s of the stream do not fit the boundary.
size_wins_case() {  # kind extension
  local kind=$1 ext=$2 dir="$WORK/size-wins-$1" label="$1 at 16 Mbit/s at --max-duration 10s --boundary 11M"
  out="$WORK/size-wins-$1.out"
  : >"$out"
  mkdir -p "$dir"
  make_input "$kind-large" "$dir/in.$ext"
  $TAVWRITE write "$dir/in.$ext" -o "$dir/rec.$ext" --max-duration 10s --boundary 11M --quiet >/dev/null \
    2>"$dir/err.txt" || { echo "FAIL $label: write failed: $(head -n1 "$dir/err.txt")" >>"$out"; return; }
  local volumes=() v long=0
  while read -r v; do volumes+=("$v"); done < <(volume_files "$dir/rec.$ext")
  for v in "${volumes[@]}"; do [ "$(video_seconds "$v")" -ge 250 ] && long=$((long + 1)); done
  verdict "$label: cut by size (${#volumes[@]} volumes, $long of 10 s or more)" test "${#volumes[@]}" -ge 3 -a "$long" -eq 0
  judge_set "$label" "$kind" "$dir/in.$ext" "$dir/rec.$ext" "$out"
}

# On request while writing from a pipe: the first half of the input, the
# request, then the rest. The program says after how many bytes it took the
# request; the first volume must end at the first key frame's packet at or
# after them, before the next key frame: in a transport stream at or after
# that packet (other streams' packets moved in front of it aside), in a
# program or elementary stream from at most a pack or a unit's head before
# it on (a program stream's cut also keeps the other streams' packets that
# belong before it); the second volume's first video packet is a key frame.
# Matroska and MP4 volumes keep the stream's times (and a Matroska volume
# grows at the end): the second volume's first video packet is that key
# frame, by its time.
request_case() {  # how(signal|fifo) kind(ts|ps|es|mkv|mp4) extension
  local how=$1 kind=$2 ext=$3 dir="$WORK/request-$1-$2" label="a split requested by $1 from a pipe ($2)"
  out="$WORK/request-$1-$2.out"
  : >"$out"
  mkdir -p "$dir"
  make_input "$kind" "$dir/in.$ext"
  local size half
  size=$(stat -c %s "$dir/in.$ext")
  half=$((size / 2 / 188 * 188))
  mkfifo "$dir/feed"
  local control=()
  [ "$how" = fifo ] && control=(--control "$dir/control")
  $TAVWRITE write - -o "$dir/rec.$ext" "${control[@]}" --sample-size 64K >/dev/null 2>"$dir/err.txt" <"$dir/feed" &
  local pid=$!
  {
    head -c "$half" "$dir/in.$ext"
    sleep 1
    if [ "$how" = fifo ]; then echo split >"$dir/control"; else kill -USR1 "$pid"; fi
    sleep 0.5
    tail -c +$((half + 1)) "$dir/in.$ext"
  } >"$dir/feed"
  wait "$pid" || { echo "FAIL $label: write failed: $(head -n1 "$dir/err.txt")" >>"$out"; return; }
  local after
  after=$(sed -n 's/.*new volume requested .* after \([0-9]*\) bytes.*/\1/p' "$dir/err.txt" | head -n1)
  verdict "$label: the request was taken (after ${after:-no} bytes)" test -n "$after"
  [ -n "$after" ] || return
  local volumes=() v
  while read -r v; do volumes+=("$v"); done < <(volume_files "$dir/rec.$ext")
  verdict "$label: 2 volumes (${#volumes[@]})" test "${#volumes[@]}" -eq 2
  if [ "$kind" = mkv ] || [ "$kind" = mp4 ]; then
    local wanted first
    wanted=$(ffprobe -v error -select_streams v:0 -show_entries packet=pos,pts_time,flags -of csv=p=0 "$dir/in.$ext" \
      </dev/null | awk -F, -v at="$after" '$3 ~ /K/ && $2 >= at { print $1; exit }')
    first=$(ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,flags -read_intervals "%+#1" -of csv=p=0 \
      "${volumes[1]:-none}" </dev/null | head -n1)
    verdict "$label: the second volume opens with the first key frame after the request (${wanted:-?}: ${first:-none})" \
      test -n "$wanted" -a "${first:-none}" = "$wanted,K_"
    judge_set "$label" "$kind" "$dir/in.$ext" "$dir/rec.$ext" "$out"
    return
  fi
  local cut key next lowest
  cut=$(stat -c %s "${volumes[0]}")
  # Key frames' packet offsets in the input.
  key=$(ffprobe -v error -select_streams v:0 -show_entries packet=pos,flags -of csv=p=0 "$dir/in.$ext" </dev/null |
    awk -F, -v at="$after" '$2 ~ /K/ && $1 >= at { print $1; exit }')
  next=$(ffprobe -v error -select_streams v:0 -show_entries packet=pos,flags -of csv=p=0 "$dir/in.$ext" </dev/null |
    awk -F, -v at="${key:-0}" '$2 ~ /K/ && $1 > at { print $1; exit }')
  lowest=${key:-0}
  [ "$kind" = ts ] || lowest=$((${key:-0} - 2048))
  verdict "$label: the first volume ends at the key frame after the request ($after <= ${key:-?}, $lowest <= $cut < ${next:-?})" \
    test -n "$key" -a -n "$next" -a "$after" -le "${key:-0}" -a "$cut" -ge "$lowest" -a "$cut" -lt "${next:-0}"
  local opens
  opens=$(ffprobe -v error -select_streams v:0 -show_entries packet=flags -read_intervals "%+#1" -of csv=p=0 \
    "${volumes[1]:-none}" </dev/null | head -n1)
  verdict "$label: the second volume opens with a key frame's packet (${opens:-none})" test "${opens:0:1}" = K
  judge_set "$label" "$kind" "$dir/in.$ext" "$dir/rec.$ext" "$out"
}

# AVI from a pipe, SIGUSR1 half-way: two volumes, each rebuilt, each on a key frame.
avi_request_case() {
  local dir="$WORK/request-avi" label="a split requested by signal in an AVI from a pipe"
  out="$WORK/request-avi.out"
  : >"$out"
  mkdir -p "$dir"
  make_input avi "$dir/in.avi"
  mkfifo "$dir/feed"
  $TAVWRITE write - -o "$dir/rec.avi" --sample-size 64K >/dev/null 2>"$dir/err.txt" <"$dir/feed" &
  local pid=$! half=$(($(stat -c %s "$dir/in.avi") / 2))
  {
    head -c "$half" "$dir/in.avi"
    sleep 1
    kill -USR1 "$pid"
    sleep 0.5
    tail -c +$((half + 1)) "$dir/in.avi"
  } >"$dir/feed"
  wait "$pid" || { echo "FAIL $label: write failed: $(head -n1 "$dir/err.txt")" >>"$out"; return; }
  verdict "$label: the request was taken" grep -q 'new volume requested (SIGUSR1)' "$dir/err.txt"
  verdict "$label: 2 volumes" test "$(volume_files "$dir/rec.avi" | wc -l)" -eq 2
  judge_set "$label" avi "$dir/in.avi" "$dir/rec.avi" "$out"
}

timed_case ps mpg &
timed_case ts ts &
timed_case es h264 &
timed_case avi avi &
wait
timed_case mkv mkv &
timed_case mp4 mp4 &
for row in "ts ts" "ps mpg" "es h264" "avi avi"; do
  # shellcheck disable=SC2086
  size_wins_case $row &
done
for row in "signal ts ts" "fifo ts ts" "signal ps mpg" "fifo es h264" "signal mkv mkv" "fifo mp4 mp4"; do
  # shellcheck disable=SC2086
  request_case $row &
done
avi_request_case &
wait

# A control path that is no FIFO is refused before anything is written.
mkdir -p "$WORK/not-fifo"
: >"$WORK/not-fifo/control"
$TAVWRITE write "$WORK/timed-ts/in.ts" -o "$WORK/not-fifo/rec.ts" --control "$WORK/not-fifo/control" >/dev/null \
  2>"$WORK/not-fifo/err.txt"
status=$?
check "--control on a regular file is refused ($status: $(head -n1 "$WORK/not-fifo/err.txt"))" \
  test "$status" = 1 -a "$(grep -c 'it is not a FIFO; nothing was written' "$WORK/not-fifo/err.txt")" = 1
check "and no volume was left" test ! -e "$WORK/not-fifo/rec.ts"

take_case_verdicts timed-ps timed-ts timed-es timed-avi timed-mkv timed-mp4 size-wins-ts size-wins-ps size-wins-es size-wins-avi request-signal-ts request-fifo-ts request-signal-ps request-fifo-es request-signal-mkv request-fifo-mp4 request-avi
finish
