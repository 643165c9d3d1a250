#!/usr/bin/env bash
# Fragmented MP4 as people write it, at the smallest boundary: ffmpeg's
# H.264 + AAC with a fragment at every key frame to a file and to a pipe,
# ffmpeg's fragments of one second over two-second GOPs (every other one
# opens on a non-key sample) and of half a second over four-second GOPs,
# and GStreamer's mp4mux fragment-duration=1000
# through tavwritesink. Every volume alone: under the boundary, read by
# ffprobe, decoded by ffmpeg without an error line from a key frame (its
# first video packet), played by GStreamer's decodebin (qtdemux) without an
# ERROR; each stream's packets over the volumes (ffmpeg's framemd5) those of
# the input, nothing lost or doubled. A progressive MP4 is refused by both
# hosts with the way to write it fragmented, and leaves no file. A recording
# interrupted mid-fragment, or a stream that ends inside one, keeps volumes
# that play without an error line; one killed mid-fragment plays after
# repair, and a second repair changes nothing.
set -uo pipefail
. "$(dirname "$0")/e2e_lib.sh"

command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || { echo "ffmpeg and ffprobe are needed"; exit 77; }
if ! writer_available; then
  echo "this build has no writer: the writing cases are skipped"
  exit 77
fi
GST=no
command -v gst-launch-1.0 >/dev/null && gst-inspect-1.0 tavwritesink >/dev/null 2>&1 && GST=yes

BOUNDARY=${MP4_E2E_BOUNDARY:-11M}
LIMIT=$((${BOUNDARY%M} * 1024 * 1024))
SECONDS_OF=${MP4_E2E_SECONDS:-16}
SRC="testsrc2=size=640x360:rate=25,noise=alls=12:allf=t"
TONE="sine=frequency=440:sample_rate=48000"

x264() {  # seconds gop ffmpeg-arguments...
  ffmpeg -nostdin -v error -y -f lavfi -i "$SRC" -f lavfi -i "$TONE" -t "$1" -c:v libx264 -threads 1 -preset ultrafast \
    -b:v 8M -maxrate 8M -bufsize 4M -g "$2" -bf 2 -c:a aac -b:a 128k "${@:3}"
}

# Each stream's packets in its own order, without their times: stream,
# size, checksum (the streams' interleaving is the reader's).
packets() {  # file...
  local f
  for f in "$@"; do
    ffmpeg -nostdin -v error -i "$f" -map 0 -c copy -f framemd5 - 2>/dev/null | grep -v '^#' |
      awk -F', *' '{print $1, $5, $6}'
  done | sort -s -k1,1n
}

judge_set() {  # label first-volume input
  local label=$1 rec=$2 input=$3
  local volumes=() v
  while read -r v; do volumes+=("$v"); done < <(volume_files "$rec")
  local count=${#volumes[@]} over=0 errors=0 unkeyed=0 unread=0 gsterrors=0
  for v in "${volumes[@]}"; do
    [ "$(stat -c %s "$v")" -gt "$LIMIT" ] && over=$((over + 1))
    ffprobe -v error -show_streams "$v" >/dev/null 2>&1 </dev/null || unread=$((unread + 1))
    ffmpeg -nostdin -v error -i "$v" -f null - >/dev/null 2>"$v.decode"
    local lines
    lines=$(wc -l <"$v.decode")
    errors=$((errors + lines))
    [ "$lines" -gt 0 ] && note "$label $(basename "$v"): $(head -n1 "$v.decode")"
    local flags
    flags=$(ffprobe -v error -select_streams v:0 -show_entries packet=flags -read_intervals "%+#1" -of csv=p=0 "$v" \
      </dev/null | head -n1)
    case $flags in K*) ;; *) unkeyed=$((unkeyed + 1)) ;; esac
    if [ "$GST" = yes ]; then
      gst-launch-1.0 -q filesrc location="$v" ! decodebin ! fakesink >"$v.gst" 2>&1
      grep -q "ERROR\|CRITICAL" "$v.gst" && gsterrors=$((gsterrors + 1))
    fi
  done
  check "$label: $count volumes (at least 2)" test "$count" -ge 2
  check "$label: $over volumes over the boundary" test "$over" -eq 0
  check "$label: $unread volumes ffprobe cannot read" test "$unread" -eq 0
  check "$label: $errors ffmpeg decoder error lines" test "$errors" -eq 0
  check "$label: $unkeyed volumes whose first video packet is no key frame" test "$unkeyed" -eq 0
  [ "$GST" = yes ] && check "$label: $gsterrors volumes decodebin ends with an error" test "$gsterrors" -eq 0
  packets "$input" >"$WORK/$label.want"
  packets "${volumes[@]}" >"$WORK/$label.got"
  check "$label: every stream's packets over the volumes equal the input's ($(wc -l <"$WORK/$label.want") packets)" \
    cmp -s "$WORK/$label.want" "$WORK/$label.got"
  local listed
  listed=$($TAVWRITE volumes "$rec" | grep -c ' fragments ')
  check "$label: volumes shows each volume's fragments and decode times ($listed of $count)" test "$listed" -eq "$count"
}

write_case() {  # label source(file|pipe) input [warning-lines]
  local label=$1 source=$2 input=$3 dir="$WORK/$1" warnings=${4:-0}
  mkdir -p "$dir"
  if [ "$source" = pipe ]; then
    cat "$input" | $TAVWRITE write - -o "$dir/rec.mp4" --boundary "$BOUNDARY" --quiet >/dev/null 2>"$dir/err.txt"
  else
    $TAVWRITE write "$input" -o "$dir/rec.mp4" --boundary "$BOUNDARY" --quiet >/dev/null 2>"$dir/err.txt"
  fi
  local status=$?
  check "$label: written (status $status)" test $status -eq 0
  check "$label: $warnings warning lines ($(warning_lines "$dir/err.txt"): $(grep -m1 warning: "$dir/err.txt"))" \
    test "$(warning_lines "$dir/err.txt")" = "$warnings"
  judge_set "$label" "$dir/rec.mp4" "$input"
}

KEYFRAG="$WORK/keyframe.mp4"
x264 "$SECONDS_OF" 25 -movflags frag_keyframe+empty_moov+default_base_moof -f mp4 "$KEYFRAG"
write_case ffmpeg-file file "$KEYFRAG"
PIPED="$WORK/piped.mp4"
x264 "$SECONDS_OF" 25 -movflags frag_keyframe+empty_moov -f mp4 - >"$PIPED"
write_case ffmpeg-pipe pipe "$PIPED"
TIMED="$WORK/timed.mp4"
x264 "$SECONDS_OF" 50 -movflags empty_moov+default_base_moof -frag_duration 1000000 -f mp4 "$TIMED"
nonkey=$(ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 "$TIMED" | awk 'NR % 25 == 1 && !/K/' | wc -l)
check "frag-duration input: fragments that open on non-key samples ($nonkey)" test "$nonkey" -gt 0
write_case ffmpeg-frag-duration file "$TIMED"
# Half-second fragments over four-second GOPs: seven fragments in eight
# open off a key frame, so a volume must begin inside a fragment.
HALF="$WORK/half.mp4"
x264 "$SECONDS_OF" 100 -movflags empty_moov+default_base_moof -frag_duration 500000 -f mp4 "$HALF"
write_case ffmpeg-half-second-fragments file "$HALF"

# One key frame in the whole input: the second volume must begin at a
# fragment that opens on a non-sync sample. Every volume at most the
# boundary, exit 0, and one warning line that says so.
RARE="$WORK/rare-sync.mp4"
x264 14 1000 -movflags empty_moov+default_base_moof -frag_duration 1000000 -f mp4 "$RARE"
mkdir -p "$WORK/rare"
$TAVWRITE write "$RARE" -o "$WORK/rare/rec.mp4" --boundary "$BOUNDARY" --quiet >/dev/null 2>"$WORK/rare/err.txt"
check "one sync sample: written (status $?)" test $? -eq 0
over=0
while read -r v; do [ "$(stat -c %s "$v")" -gt "$LIMIT" ] && over=$((over + 1)); done < <(volume_files "$WORK/rare/rec.mp4")
check "one sync sample: every volume at most the boundary ($over over)" test "$over" = 0
check "one sync sample: one warning line ($(warning_lines "$WORK/rare/err.txt"))" test "$(warning_lines "$WORK/rare/err.txt")" = 1
check "one sync sample: it names the volume that begins off a sync fragment" \
  grep -q "warning: volume 2 (.*), byte [0-9]* of the stream: the volume begins at a fragment that opens on a non-sync sample" \
  "$WORK/rare/err.txt"

# Progressive MP4: refused before anything is written, from a file and a pipe.
PROGRESSIVE="$WORK/progressive.mp4"
ffmpeg -nostdin -v error -y -i "$KEYFRAG" -c copy -movflags faststart "$PROGRESSIVE"
for source in file pipe; do
  dir="$WORK/progressive-$source"
  mkdir -p "$dir"
  if [ $source = pipe ]; then
    cat "$PROGRESSIVE" | $TAVWRITE write - -o "$dir/rec.mp4" --boundary "$BOUNDARY" >/dev/null 2>"$dir/err.txt"
  else
    $TAVWRITE write "$PROGRESSIVE" -o "$dir/rec.mp4" --boundary "$BOUNDARY" >/dev/null 2>"$dir/err.txt"
  fi
  status=$?
  check "progressive MP4 from a $source: refused (status $status)" test $status -eq 1
  check "progressive MP4 from a $source: the message says how to write it fragmented" \
    grep -q "progressive MP4.*frag_keyframe+empty_moov.*mp4mux fragment-duration" "$dir/err.txt"
  check "progressive MP4 from a $source: no file left" test -z "$(ls -A "$dir" | grep -v err.txt)"
done
# One that fits in a volume is written as it is.
small="$WORK/small-progressive"
mkdir -p "$small"
$TAVWRITE write "$PROGRESSIVE" -o "$small/rec.mp4" --boundary $(($(stat -c %s "$PROGRESSIVE") / 1048576 + 1))M \
  --quiet >/dev/null
check "a progressive MP4 that fits in one volume is written" test $? -eq 0
check "it is the input's bytes" cmp -s "$PROGRESSIVE" "$small/rec.mp4"

# Interrupted mid-fragment: the volumes so far play; the last up to its last
# whole fragment.
# The input stops mid-fragment and stays open, as a recorder that hangs; the
# writer gets `signal` once its second volume holds some data.
interrupt_writer() {  # dir input bytes signal
  local dir=$1 producer writer
  mkdir -p "$dir"
  mkfifo "$dir/in.fifo"
  { head -c "$3" "$2"; exec sleep 60; } >"$dir/in.fifo" 2>/dev/null &
  producer=$!
  $TAVWRITE write - -o "$dir/rec.mp4" --boundary "$BOUNDARY" --quiet <"$dir/in.fifo" >/dev/null 2>"$dir/err.txt" &
  writer=$!
  for _ in $(seq 1 100); do
    [ -e "$dir/rec.-vol-02.mp4" ] && [ "$(stat -c %s "$dir/rec.-vol-02.mp4")" -gt $((LIMIT / 8)) ] && break
    sleep 0.1
  done
  sleep 0.5
  kill -"$4" $writer
  wait $writer 2>/dev/null
  kill $producer 2>/dev/null
  wait $producer 2>/dev/null
}
dir="$WORK/interrupted"
interrupt_writer "$dir" "$KEYFRAG" $((LIMIT + LIMIT / 4 + 12345)) INT
check "interrupted: the writer ends the stream" grep -q "interrupted" "$dir/err.txt"
# Every volume plays without an error line (ffmpeg's exit status alone
# passes a volume whose last fragment is cut short) and decodebin ends
# without an ERROR.
plays_cleanly() {  # label first-volume
  local count=0 bad=0 v
  while read -r v; do
    count=$((count + 1))
    ffmpeg -nostdin -v error -i "$v" -f null - >/dev/null 2>"$v.decode"
    [ -s "$v.decode" ] && bad=$((bad + 1)) && note "$1 $(basename "$v"): $(head -n1 "$v.decode")"
    if [ "$GST" = yes ]; then
      gst-launch-1.0 -q filesrc location="$v" ! decodebin ! fakesink >"$v.gst" 2>&1
      grep -q "ERROR\|CRITICAL" "$v.gst" && bad=$((bad + 1))
    fi
  done < <(volume_files "$2")
  check "$1: $count volumes, $bad with an error line" test "$count" -ge 2 -a "$bad" -eq 0
}
plays_cleanly interrupted "$dir/rec.mp4"
# A stream that ends inside a fragment: the writer ends the last volume at
# its last whole samples.
dir="$WORK/cut-short"
mkdir -p "$dir"
head -c $((LIMIT + LIMIT / 3 + 4321)) "$HALF" | $TAVWRITE write - -o "$dir/rec.mp4" --boundary "$BOUNDARY" --quiet \
  >/dev/null 2>"$dir/err.txt"
check "cut short: written (status $?)" test $? -eq 0
plays_cleanly cut-short "$dir/rec.mp4"
# Killed mid-fragment: repair mends the last volume in place; a second
# repair changes nothing.
dir="$WORK/killed"
interrupt_writer "$dir" "$HALF" $((LIMIT + LIMIT / 4 + 54321)) KILL
$TAVWRITE repair "$dir/rec.mp4" >/dev/null 2>"$dir/repair.txt"
check "killed: repair mends the set (status $?: $(tail -n1 "$dir/repair.txt"))" grep -q "mended in place" "$dir/repair.txt"
plays_cleanly killed "$dir/rec.mp4"
rm -f "$dir"/*.decode "$dir"/*.gst
cat "$dir"/rec*.mp4 | md5sum >"$dir/before.md5"
$TAVWRITE repair "$dir/rec.mp4" >/dev/null 2>"$dir/again.txt"
check "killed: a second repair changes nothing" \
  sh -c "grep -q 'nothing was changed' '$dir/again.txt' && cat '$dir'/rec*.mp4 | md5sum | cmp -s - '$dir/before.md5'"

if [ "$GST" = yes ]; then
  SOURCE="$WORK/source.mp4"
  x264 "$SECONDS_OF" 25 -f mp4 "$SOURCE"
  mux() {  # sink...
    gst-launch-1.0 -q filesrc location="$SOURCE" ! qtdemux name=d d.video_0 ! queue ! h264parse ! \
      mp4mux fragment-duration=1000 name=m ! "$@" d.audio_0 ! queue ! aacparse ! m.
  }
  mux filesink location="$WORK/gst-reference.mp4"
  mkdir -p "$WORK/gst"
  mux tavwritesink location="$WORK/gst/rec.mp4" max-size-bytes=$LIMIT >"$WORK/gst.txt" 2>&1
  check "mp4mux through tavwritesink: no error ($(grep -m1 ERROR "$WORK/gst.txt"))" \
    test -z "$(grep ERROR "$WORK/gst.txt")"
  judge_set gst-mp4mux "$WORK/gst/rec.mp4" "$WORK/gst-reference.mp4"
  mkdir -p "$WORK/gst-progressive"
  gst-launch-1.0 -q filesrc location="$SOURCE" ! qtdemux ! h264parse ! mp4mux ! \
    tavwritesink location="$WORK/gst-progressive/rec.mp4" >"$WORK/gst-progressive.txt" 2>&1
  check "progressive mp4mux through tavwritesink: refused with the way to write it fragmented" \
    grep -q "fragment-duration" "$WORK/gst-progressive.txt"
  check "progressive mp4mux through tavwritesink: no file left" test -z "$(ls -A "$WORK/gst-progressive")"
else
  note "GStreamer or tavwritesink missing: the element's cases were not run"
fi

finish
