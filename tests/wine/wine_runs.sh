#!/bin/sh
# One step of the Wine runs of Tavwrite.dll (see CMakeLists.txt):
#   wine_runs.sh STEP HOST_EXE MODULE_DLL WINE_RUN ARTEFACTS
# STEP is register, graph-mpeg, graph-avi, graph-warning, avi-seek, page or
# unregister.
# avi-seek also takes TAVWRITE_EXE, the Windows command-line host.
set -u
step=$1 host=$2 dll=$3 winerun=$4 out=$5
mkdir -p "$out"

# Wine's drive Z: is the Linux root.
winpath() { printf 'Z:%s' "$1" | sed 's|/|\\|g'; }
fail() { printf 'FAIL: %s\n' "$*"; exit 1; }

# regsvr32 through Wine, once more after a failure: under a parallel run the
# Wine loader now and then exits 1 at once, before regsvr32 has run at all.
# A failure of regsvr32 itself answers the same on the second try.
regsvr() {
  "$winerun" regsvr32 "$@" && return 0
  first=$?
  printf 'regsvr32 %s answered %s; once more\n' "$*" "$first"
  sleep 1
  "$winerun" regsvr32 "$@"
}

# Every volume of a set passes ffprobe and decodes with ffmpeg (exit 0).
# Decoder messages are kept in the log: MPEG pack cuts split frames, which
# ffmpeg reports at the cut without failing.
check_volumes() {
  first=$1 minimum=$2 log=$3
  dir=$(dirname "$first") base=$(basename "$first")
  name=${base%.*} ext=${base##*.}
  : > "$log"
  count=0
  for volume in "$first" "$dir/$name".-vol-*."$ext"; do
    [ -f "$volume" ] || continue
    count=$((count + 1))
    echo "== $volume ($(stat -c %s "$volume") bytes)" >> "$log"
    ffprobe -v error -show_entries format=format_name,duration -of compact "$volume" >> "$log" 2>&1 \
      || fail "ffprobe refuses $volume"
    ffmpeg -nostdin -v error -i "$volume" -f null - >> "$log" 2>&1 \
      || fail "ffmpeg cannot decode $volume"
  done
  [ "$count" -ge "$minimum" ] || fail "$count volumes of $first, expected at least $minimum"
  echo "$count volumes pass ffprobe and decode with ffmpeg; decoder messages:"
  grep -v '^==\|^format' "$log" | sort | uniq -c | head -20
}

# Each volume event named a volume that exists.
check_events() {
  events=$(grep -c '^volume [A-Za-z]:' "$1")
  [ "$events" -ge 1 ] || fail "no volume events"
  grep '^volume [A-Za-z]:' "$1" | while read -r _ name; do
    linux=$(printf '%s' "$name" | sed 's|^[Zz]:||; s|\\|/|g')
    [ -f "$linux" ] || fail "the event names $name, which does not exist"
  done || exit 1
  echo "$events volume events, each naming a volume on disk"
}

case "$step" in
register)
  regsvr /s "$(winpath "$dll")" || fail "regsvr32 answers $?"
  "$winerun" "$host" registered "$(winpath "$dll")"
  ;;
unregister)
  regsvr /u /s "$(winpath "$dll")" || fail "regsvr32 /u answers $?"
  "$winerun" "$host" unregistered
  ;;
graph-mpeg)
  input=$out/input.mpg
  [ -s "$input" ] || ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -t 30 -c:v mpeg2video -b:v 6M \
    -maxrate 6M -bufsize 1835k -c:a mp2 -b:a 192k -f vob "$input" || fail "ffmpeg cannot make $input"
  rm -rf "$out/mpeg" && mkdir -p "$out/mpeg"
  "$winerun" "$host" graph-mpeg "$(winpath "$input")" "$(winpath "$out/mpeg/movie.mpg")" \
    | tr -d '\r' | tee "$out/graph-mpeg.log"
  grep -q '^graph-mpeg: ok' "$out/graph-mpeg.log" || fail "the host failed"
  check_events "$out/graph-mpeg.log"
  check_volumes "$out/mpeg/movie.mpg" 2 "$out/mpeg-decode.log"
  ;;
graph-avi)
  input=$out/input.avi
  [ -s "$input" ] || ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -t 30 -c:v mpeg4 -b:v 6M \
    -c:a pcm_s16le -f avi "$input" || fail "ffmpeg cannot make $input"
  rm -rf "$out/avi" && mkdir -p "$out/avi"
  "$winerun" "$host" graph-avi "$(winpath "$input")" "$(winpath "$out/avi/movie.avi")" \
    | tr -d '\r' | tee "$out/graph-avi.log"
  grep -q '^graph-avi: ok' "$out/graph-avi.log" || fail "the host failed"
  check_events "$out/graph-avi.log"
  check_volumes "$out/avi/movie.avi" 2 "$out/avi-decode.log"
  ;;
graph-warning)
  # A transport stream with a stretch of zeros longer than the boundary in
  # its middle: cut by size, and the warning event arrives through the
  # system's graph with its line, which the host frees.
  input=$out/warning-input.ts
  if [ ! -s "$input" ]; then
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 4 -c:v mpeg2video -b:v 4M \
      -f mpegts "$out/warning-source.ts" || fail "ffmpeg cannot make the transport stream"
    python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); m = len(d) // 2 // 188 * 188
open(sys.argv[2], "wb").write(d[:m] + bytes(12500000) + d[m:])' "$out/warning-source.ts" "$input" \
      || fail "cannot make $input"
  fi
  rm -rf "$out/warning" && mkdir -p "$out/warning"
  "$winerun" "$host" graph-warning "$(winpath "$input")" "$(winpath "$out/warning/movie.ts")" \
    | tr -d '\r' | tee "$out/graph-warning.log"
  grep -q '^graph-warning: ok' "$out/graph-warning.log" || fail "the host failed"
  check_events "$out/graph-warning.log"
  grep -q '^warning 1 volume 2 ([A-Za-z]:.*movie.-vol-02.ts), byte [0-9]* of the stream: .*cut by size' \
    "$out/graph-warning.log" || fail "no warning event of the cut by size"
  echo "the warning event came through the graph"
  ;;
avi-seek)
  # An AVI of uncompressed video (every frame a key frame) with PCM audio,
  # three volumes at 11 MiB; the second is played through the system's AVI
  # splitter and seeked. (Wine 8's splitter offers no type for MJPEG or
  # MPEG-4 video here, so the video is left uncompressed.)
  tavwrite=${6:?avi-seek needs the tavwrite executable}
  input=$out/seek-input.avi
  [ -s "$input" ] || ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -t 5 -c:v rawvideo -pix_fmt bgr24 \
    -c:a pcm_s16le -ac 2 -f avi "$input" || fail "ffmpeg cannot make $input"
  rm -rf "$out/seek" && mkdir -p "$out/seek"
  "$winerun" "$tavwrite" write "$(winpath "$input")" -o "$(winpath "$out/seek/movie.avi")" \
    --boundary 11M > "$out/seek-write.log" 2>&1
  status=$?
  tr -d '\r' < "$out/seek-write.log"
  [ $status -eq 0 ] || fail "tavwrite write answers $status"
  check_volumes "$out/seek/movie.avi" 3 "$out/seek-decode.log"
  set -- "$out/seek"/*-vol-02*
  volume=$1
  [ -f "$volume" ] || fail "no second volume in $out/seek"
  # The frame count from the volume's own chunks, not from its headers.
  frames=$(ffprobe -v error -select_streams v:0 -count_packets \
    -show_entries stream=nb_read_packets -of csv=p=0 "$volume")
  [ "${frames:-0}" -gt 4 ] || fail "ffprobe counts '$frames' video frames in $volume"
  echo "$volume: $frames frames"
  "$winerun" "$host" avi-seek "$(winpath "$volume")" "$frames" 400000 \
    | tr -d '\r' | tee "$out/avi-seek.log"
  grep -q '^avi-seek: ok' "$out/avi-seek.log" || fail "the host failed"
  ;;
page)
  command -v Xvfb > /dev/null || fail "Xvfb is missing (Debian package xvfb)"
  command -v xwd > /dev/null || fail "xwd is missing (Debian package x11-apps)"
  markers=$out/page-markers
  rm -rf "$markers" && mkdir -p "$markers" "$out/page"
  # Xvfb picks a free display and writes its number once it takes clients.
  rm -f "$out/xvfb.display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$out/xvfb.display" > "$out/xvfb.log" 2>&1 &
  xvfb=$!
  trap 'kill "$xvfb" 2> /dev/null' EXIT
  i=0
  while [ ! -s "$out/xvfb.display" ] && [ $i -lt 300 ] && kill -0 "$xvfb" 2> /dev/null; do
    sleep 0.1
    i=$((i + 1))
  done
  [ -s "$out/xvfb.display" ] || { cat "$out/xvfb.log"; fail "Xvfb did not start"; }
  number=$(head -n1 "$out/xvfb.display")
  display=:$number
  # The host runs on a desktop of its own, whose explorer draws on this Xvfb.
  # The prefix's default desktop is made by whichever Wine process needs one
  # first (wineboot, a test running alongside) and keeps the display driver
  # that process found: with no X display, none, and no window can be made
  # on it. explorer answers 0 whatever the host returns; its last line tells.
  DISPLAY=$display "$winerun" explorer "/desktop=tavwrite-page-$number,1024x768" \
    "$host" page "$(winpath "$out/page/page.avi")" "$(winpath "$markers")" > "$out/page.log" 2>&1 &
  hostpid=$!
  i=0
  while [ ! -f "$markers/shown" ] && [ $i -lt 600 ] && kill -0 "$hostpid" 2> /dev/null; do
    sleep 0.1
    i=$((i + 1))
  done
  [ -f "$markers/shown" ] || { cat "$out/page.log"; fail "the page was not shown"; }
  sleep 1
  xwd -root -display "$display" -silent > "$out/page.xwd" || fail "no screenshot"
  ffmpeg -nostdin -v error -y -i "$out/page.xwd" "$out/page.png" || fail "the screenshot is unreadable"
  touch "$markers/shot"
  wait "$hostpid"
  status=$?
  tr -d '\r' < "$out/page.log"
  [ $status -eq 0 ] || fail "the host answers $status"
  tr -d '\r' < "$out/page.log" | grep -q '^page: ok$' || fail "the host failed"
  echo "screenshot: $out/page.png"
  ;;
*)
  fail "unknown step $step"
  ;;
esac
