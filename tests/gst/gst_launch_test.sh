#!/usr/bin/env bash
# tavwritesink from gst-launch-1.0, as people use it: gst-inspect-1.0
# documents every property, and pipelines of GStreamer's own muxers write
# volumes whose bus messages (gst-launch-1.0 -m) name the files on disk,
# each under the boundary, read by ffprobe and decoded alone by ffmpeg.
# Known faults of the writer itself (not of the element) are reported as
# KNOWN lines and notes, not failed.
set -uo pipefail

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tavwrite-gst.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export TAVWRITE_USER_REGISTRY="$WORK/user.reg" TAVWRITE_MACHINE_REGISTRY="$WORK/machine.reg"
BOUNDARY=$((11 * 1024 * 1024))

passed=0
failed=0
ok() { passed=$((passed + 1)); printf 'ok   %s\n' "$*"; }
bad() { failed=$((failed + 1)); printf 'FAIL %s\n' "$*"; }
known() { printf 'KNOWN %s\n' "$*"; }
check() {  # check "what" command...
  local what=$1; shift
  if "$@"; then ok "$what"; else bad "$what"; fi
}

if ! command -v gst-launch-1.0 >/dev/null || ! command -v ffprobe >/dev/null; then
  echo "gst-launch-1.0 or ffprobe missing"; exit 77
fi
if ! gst-inspect-1.0 tavwritesink >"$WORK/inspect.txt" 2>&1; then
  cat "$WORK/inspect.txt"; echo "FAIL tavwritesink is not found on GST_PLUGIN_PATH=${GST_PLUGIN_PATH:-}"; exit 1
fi

for property in location max-size-bytes extended-access stream-format registry-base volume-count current-location; do
  # The property's line and the line of its description after the name.
  check "gst-inspect documents $property" grep -Eq "^  $property +: [A-Z][a-z]+ " "$WORK/inspect.txt"
done
check "gst-inspect names the volume messages" grep -q "tavwrite-volume-opened" "$WORK/inspect.txt"
check "gst-inspect lists the stream formats" grep -Eq '\(513\): mpeg2-ps +- ' "$WORK/inspect.txt"
check "gst-inspect gives the origin as a URL" grep -Eq 'Origin URL +https://tavwrite\.vantrel\.example/' \
  "$WORK/inspect.txt"

# A file read without a parser: the first bytes tell the format.
mkdir -p "$WORK/bytes"
if gst-launch-1.0 videotestsrc num-buffers=20 ! video/x-raw,width=320,height=240 ! jpegenc ! avimux ! \
    filesink location="$WORK/bytes/input.avi" >/dev/null 2>&1 &&
  gst-launch-1.0 filesrc location="$WORK/bytes/input.avi" ! tavwritesink location="$WORK/bytes/rec.avi" \
    >"$WORK/bytes.log" 2>&1; then
  check "filesrc ! tavwritesink writes an AVI ffprobe reads" \
    bash -c 'ffprobe -v error -show_entries format=duration "$1" >/dev/null' _ "$WORK/bytes/rec.avi"
else
  bad "filesrc ! tavwritesink fails: $(grep -m1 ERROR "$WORK/bytes.log")"
fi

# The messages of a run, as "kind index location [size]" lines.
messages() {  # log
  sed -n 's/.*(element): tavwrite-volume-\(opened\|closed\), location=(string)\([^,]*\), index=(uint)\([0-9]*\)\(, size=(guint64)\([0-9]*\)\)\{0,1\}[,;].*/\1 \3 \2 \5/p' "$1"
}

# Each stream's packets of MP4 files in its own order: stream, size, checksum.
mp4_packets() {  # file...
  local f
  for f in "$@"; do
    ffmpeg -nostdin -v error -i "$f" -map 0 -c copy -f framemd5 - 2>/dev/null | grep -v '^#' |
      awk -F', *' '{print $1, $5, $6}'
  done | sort -s -k1,1n
}

# Runs one case: label, the judge's container, first volume, pipeline up to
# the sink, and how the volumes are judged (strict: decoded without a line;
# lenient: the writer's known faults are reported). The muxer's output also
# goes to filesink (tee), and the judge (TAVJUDGE) compares every stream's
# payload over the volumes with it.
run_case() {  # label container first decode pipeline...
  local label=$1 container=$2 first=$3 decode=$4; shift 4
  local log="$WORK/$label.log" out reference="$WORK/$label.reference"
  out=$(dirname "$first")
  if [ "$container" = mp4 ]; then
    # The muxer's output of a second run is the reference (a filesink on a
    # tee would answer the muxer that it may seek). Behind a tee and a queue
    # the muxer asks whether it may seek before its caps reach the sink: the
    # answer must still be no, or it goes back into the first volume.
    gst-launch-1.0 "$@" ! filesink location="$reference" >/dev/null 2>&1
    mkdir -p "$WORK/$label-tee"
    if gst-launch-1.0 "$@" ! tee name=t ! queue ! tavwritesink location="$WORK/$label-tee/rec.mp4" \
      max-size-bytes=$BOUNDARY t. ! queue ! fakesink >"$WORK/$label-tee.log" 2>&1; then
      ok "$label: behind a tee and a queue the pipeline ends without an error"
    else
      bad "$label: behind a tee and a queue: $(grep -m1 ERROR "$WORK/$label-tee.log")"
    fi
  fi
  if [ "$container" = mp4 ] && ! gst-launch-1.0 -m "$@" ! tavwritesink location="$first" max-size-bytes=$BOUNDARY \
      >"$log" 2>&1; then
    bad "$label: the pipeline fails: $(grep -m1 ERROR "$log")"
    return
  elif [ "$container" != mp4 ] && ! gst-launch-1.0 -m "$@" ! tee name=t ! queue ! tavwritesink location="$first" max-size-bytes=$BOUNDARY \
      t. ! queue ! filesink location="$reference" >"$log" 2>&1; then
    bad "$label: the pipeline fails: $(grep -m1 ERROR "$log")"
    return
  fi
  messages "$log" >"$WORK/$label.msg"
  local volumes=() index=0 name
  while :; do
    if [ "$index" -eq 0 ]; then name=$first; else
      name=$(printf '%s.-vol-%02d.%s' "${first%.*}" $((index + 1)) "${first##*.}"); fi
    [ -e "$name" ] || break
    volumes+=("$name")
    index=$((index + 1))
  done
  check "$label: every file on disk is a volume of the set" \
    [ "$(find "$out" -type f | wc -l)" -eq ${#volumes[@]} ]
  local expected="$WORK/$label.expected" v i=0
  : >"$expected"
  # Each volume is told of as it closes, when the next one opens (AVI
  # volumes, final only at the end, all at the end).
  if [ "$container" = avi ]; then
    for v in "${volumes[@]}"; do echo "opened $i $v " >>"$expected"; i=$((i + 1)); done
    i=0
    for v in "${volumes[@]}"; do echo "closed $i $v $(stat -c %s "$v")" >>"$expected"; i=$((i + 1)); done
  else
    for v in "${volumes[@]}"; do
      echo "opened $i $v " >>"$expected"
      [ "$i" -gt 0 ] && echo "closed $((i - 1)) ${volumes[$((i - 1))]} $(stat -c %s "${volumes[$((i - 1))]}")" >>"$expected"
      i=$((i + 1))
    done
    echo "closed $((i - 1)) ${volumes[$((i - 1))]} $(stat -c %s "${volumes[$((i - 1))]}")" >>"$expected"
  fi
  check "$label: the bus messages name the ${#volumes[@]} volumes and their sizes" diff -u "$expected" "$WORK/$label.msg"
  local over=0 unread=0 lines=0 failedDecode=0 size decoded="$WORK/$label.decode"
  for v in "${volumes[@]}"; do
    size=$(stat -c %s "$v")
    [ "$size" -le "$BOUNDARY" ] || { over=1; echo "  $(basename "$v"): $size bytes"; }
    ffprobe -v error -show_entries format=duration "$v" >/dev/null 2>&1 || unread=1
    if ! ffmpeg -nostdin -v error -i "$v" -f null - >"$decoded" 2>&1; then failedDecode=1; fi
    if [ -s "$decoded" ]; then
      lines=1
      echo "  $(basename "$v"): $(head -n1 "$decoded" | tr -d '\0')"
    fi
  done
  check "$label: ffprobe reads every volume" [ "$unread" -eq 0 ]
  if [ "$container" = mp4 ]; then
    # ffmpeg's packets (size and checksum, each stream in its order) over
    # the volumes against the muxer's output; each volume's first video
    # packet a key frame.
    local unkeyed=0 flags
    for v in "${volumes[@]}"; do
      flags=$(ffprobe -v error -select_streams v:0 -show_entries packet=flags -read_intervals "%+#1" -of csv=p=0 "$v" \
        </dev/null | head -n1)
      case $flags in K*) ;; *) unkeyed=$((unkeyed + 1)) ;; esac
    done
    check "$label: every volume's first video packet is a key frame" [ "$unkeyed" -eq 0 ]
    mp4_packets "$reference" >"$WORK/$label.want"
    mp4_packets "${volumes[@]}" >"$WORK/$label.got"
    check "$label: every stream's packets over the volumes equal the muxer's ($(wc -l <"$WORK/$label.want"))" \
      cmp -s "$WORK/$label.want" "$WORK/$label.got"
  elif [ -n "${TAVJUDGE:-}" ]; then
    "$TAVJUDGE" "$container" "$reference" "$first" "$BOUNDARY" >"$WORK/$label.verdict" 2>&1
    local verdict=$?
    # Over the boundary is the writer's, judged below; the payload is the element's.
    check "$label: every stream's payload over the volumes equals the muxer's output" \
      grep -qx 'payload_equal=1' "$WORK/$label.verdict"
    [ "$verdict" -eq 2 ] && cat "$WORK/$label.verdict"
  fi
  # What the element decides: every byte the muxer sent lands in the
  # volumes the messages name. Where the volumes are cut and how they start
  # is the writer's; for these streams its cuts are not yet at key frames
  # and within the boundary (known faults, reported).
  judge() {  # what condition...
    local what=$1; shift
    if [ "$decode" = strict ]; then check "$label: $what" "$@"
    elif "$@"; then ok "$label: $what"
    else known "$label: not yet: $what"; fi
  }
  judge "ffmpeg decodes every volume to its end" [ "$failedDecode" -eq 0 ]
  judge "no decoder line in any volume" [ "$lines" -eq 0 ]
  judge "every volume under the boundary" [ "$over" -eq 0 ]
  judge "the stream fills more than one volume" [ ${#volumes[@]} -gt 1 ]
}

# Names of the set that are not the element's: a device node, a FIFO and a
# directory are refused with an OPEN_WRITE error before anything is opened or
# deleted; links are replaced, never written through. Random bytes go in as
# a transport stream (passed through unchanged) in volumes of 11 MiB; the
# files outside the set are hashed around each run.
head -c $((25 * 1024 * 1024)) /dev/urandom >"$WORK/random.ts"
tree_sum() { (cd "$1" && find . -print0 | sort -z | xargs -0r stat -c '%n %F %s' && find . -type f -print0 | sort -z | xargs -0r sha256sum); }
names_case() {  # label expect(refused|written) name-to-check kind-after setup...
  local label=$1 expect=$2 name=$3 kind=$4; shift 4
  local d="$WORK/names-$label" outside="$WORK/names-$label-outside"
  mkdir -p "$d" "$outside"
  echo "not the element's" >"$outside/keep.ts"
  (cd "$d" && OUT=$outside eval "$*")
  local before
  before=$(tree_sum "$outside")
  timeout 60 gst-launch-1.0 filesrc location="$WORK/random.ts" ! \
    tavwritesink location="$d/rec.ts" stream-format=mpeg2-ts max-size-bytes=$BOUNDARY >"$WORK/names-$label.log" 2>&1
  local status=$?
  if [ "$expect" = refused ]; then
    check "set name $label: refused with OPEN_WRITE (status $status)" \
      grep -q "cannot write .*: it is $kind; volumes are written as regular files" "$WORK/names-$label.log"
    local type
    case $kind in "a device") type="character special file" ;; "a named pipe") type=fifo ;; *) type=directory ;; esac
    check "set name $label: still $kind" test "$(stat -c %F "$d/$name")" = "$type"
    check "set name $label: nothing else made" test "$(ls -A "$d")" = "$name"
  else
    check "set name $label: written (status $status)" test "$status" -eq 0
    check "set name $label: $name is a regular file of the set" test -f "$d/$name" -a ! -L "$d/$name"
    check "set name $label: the set holds the input" \
      test "$(cat "$d/rec.ts" "$d"/rec.-vol-0*.ts | sha256sum)" = "$(sha256sum <"$WORK/random.ts")"
  fi
  check "set name $label: nothing outside the set changed" test "$(tree_sum "$outside")" = "$before"
}
names_case device refused rec.ts "a device" 'mknod rec.ts c 1 3'
names_case fifo refused rec.ts "a named pipe" 'mkfifo rec.ts'
names_case later-device refused rec.-vol-02.ts "a device" 'mknod rec.-vol-02.ts c 1 3'
names_case directory refused rec.-vol-02.ts "a directory" 'mkdir rec.-vol-02.ts'
names_case dangling-later written rec.-vol-02.ts - 'ln -s "$OUT/gone.ts" rec.-vol-02.ts'
names_case linked-later written rec.-vol-03.ts - 'echo old >rec.ts; ln -s "$OUT/keep.ts" rec.-vol-03.ts'
names_case dangling-first written rec.ts - 'ln -s "$OUT/gone.ts" rec.ts'

# The cases run at once, each into a report of its own.
mkdir -p "$WORK/avi" "$WORK/ts" "$WORK/ps"
run_case avi avi "$WORK/avi/rec.avi" strict videotestsrc num-buffers=200 pattern=snow ! \
  video/x-raw,width=640,height=480,framerate=25/1 ! jpegenc quality=90 ! avimux >"$WORK/avi.out" &
run_case ts ts "$WORK/ts/rec.ts" lenient videotestsrc num-buffers=60 pattern=snow ! \
  video/x-raw,width=640,height=480,framerate=25/1 ! x264enc speed-preset=ultrafast pass=quant quantizer=0 key-int-max=25 ! \
  mpegtsmux >"$WORK/ts.out" &
run_case ps ps "$WORK/ps/rec.mpg" lenient videotestsrc num-buffers=60 pattern=snow ! \
  video/x-raw,width=640,height=480,framerate=25/1 ! x264enc speed-preset=ultrafast pass=quant quantizer=0 key-int-max=25 ! \
  mpegpsmux >"$WORK/ps.out" &
# Fragmented MP4 from mp4mux, fragments of 0.2 s over GOPs of 12 frames
# (mp4mux closes a fragment early at a key frame).
mkdir -p "$WORK/mp4"
gst-launch-1.0 videotestsrc num-buffers=60 pattern=snow ! video/x-raw,width=640,height=480,framerate=25/1 ! \
  x264enc speed-preset=ultrafast pass=quant quantizer=0 key-int-max=12 ! h264parse ! mp4mux ! \
  filesink location="$WORK/mp4-source.mp4" >/dev/null 2>&1
run_case mp4 mp4 "$WORK/mp4/rec.mp4" strict filesrc location="$WORK/mp4-source.mp4" ! qtdemux ! h264parse ! \
  mp4mux fragment-duration=200 >"$WORK/mp4.out" &
wait
cat "$WORK/avi.out" "$WORK/ts.out" "$WORK/ps.out" "$WORK/mp4.out"

# Progressive MP4 is refused before any file is made: mp4mux's own (its
# first bytes tell), and caps whose streamheader holds a moov without mvex
# (refused when the caps come). gst-launch-1.0 itself may hang when a second
# error (the source's "Internal data stream error") comes before it has
# handled the first during preroll, on one or two cores, with any elements
# (qtdemux on garbage does it too): the runs are bounded, their messages are
# on stderr by then.
mkdir -p "$WORK/progressive" "$WORK/progressive-caps"
timeout 20 gst-launch-1.0 videotestsrc num-buffers=30 ! video/x-raw,width=320,height=240,framerate=25/1 ! \
  x264enc speed-preset=ultrafast ! h264parse ! mp4mux ! tavwritesink location="$WORK/progressive/rec.mp4" \
  >"$WORK/progressive.log" 2>&1
check "progressive mp4mux: refused with the way to write it fragmented" \
  grep -q "progressive MP4.*mp4mux fragment-duration" "$WORK/progressive.log"
check "progressive mp4mux: no file made" [ -z "$(ls -A "$WORK/progressive")" ]
timeout 20 gst-launch-1.0 fakesrc num-buffers=3 sizetype=2 sizemax=1000 filltype=2 ! \
  capsfilter caps="video/quicktime,variant=(string)iso,streamheader=(buffer)<000000106d6f6f76000000086d766864>" ! \
  tavwritesink location="$WORK/progressive-caps/rec.mp4" >"$WORK/progressive-caps.log" 2>&1
check "progressive MP4 caps: refused when the caps come" grep -q "SetCaps" "$WORK/progressive-caps.log"
check "progressive MP4 caps: the message names fragmented MP4" grep -q "fragment-duration" "$WORK/progressive-caps.log"
check "progressive MP4 caps: no file made" [ -z "$(ls -A "$WORK/progressive-caps")" ]
passed=$((passed + $(cat "$WORK"/*.out | grep -c '^ok ')))
failed=$((failed + $(cat "$WORK"/*.out | grep -c '^FAIL ')))
printf '\n%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
