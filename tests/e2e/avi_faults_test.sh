#!/usr/bin/env bash
# AVI volumes under faults of the input and of the recording: lone list
# headers at the end, a chunk that lies about its size, dropped frames,
# writes longer than the room, GStreamer's multiplexer, a full disk, a
# file-size limit, interrupts, and a killed recording finished by repair. Short MPEG-4 inputs at the smallest
# boundary; the cases run two at a time.
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"

if ! writer_available; then
  echo "skip: the writer is not in this build"
  exit 77
fi

B=$((11 * 1024 * 1024))
mkdir -p "$WORK/in" "$WORK/out"
IN="$WORK/in/mpeg4.avi"
make_avi "$IN" 8 -vf "$(noise_filter 20)" -s 640x480 -c:v mpeg4 -q:v 2 -g 12

# A copy of an AVI with its chunk number `n` of id `id` changed by Python:
# `size` written into its size field.
lie_about_chunk() {  # input output id n size
  python3 - "$@" <<'EOF'
import struct, sys
src, dst, cid, n, size = sys.argv[1], sys.argv[2], sys.argv[3].encode(), int(sys.argv[4]), int(sys.argv[5], 0)
d = bytearray(open(src, 'rb').read())
i = d.find(b'movi') + 4
seen = 0
while i + 8 <= len(d):
    s = struct.unpack('<I', d[i + 4:i + 8])[0]
    if d[i:i + 4] == cid:
        seen += 1
        if seen == n:
            d[i + 4:i + 8] = struct.pack('<I', size)
            break
    i += 8 + s + (s & 1)
open(dst, 'wb').write(d)
EOF
}

# One case's verdict lines go to its own file; they are printed and counted
# in order once every case has run.
RESULTS="$WORK/results"
mkdir -p "$RESULTS"
say() { printf '%s\n' "$*" >>"$RESULTS/$CASE"; }
expect() {  # what command...
  local what=$1; shift
  if "$@"; then say "ok   $CASE: $what"; else say "FAIL $CASE: $what"; fi
}

# judge.sh over a set; facts read from its report.
judge_set() {  # first input
  JUDGE_JOBS=1 bash "$JUDGE" avi "$2" "$1" "$B" >"$WORK/out/$CASE.judge" 2>&1
}
jfact() { fact "$1" "$WORK/out/$CASE.judge"; }

# Every volume under the boundary, read by ffprobe and decoded alone without
# an error line, every volume with video on a key frame; with `payload`, each
# stream's chunk payload over the volumes equal to the input's.
expect_playable() {  # first input [payload]
  # WARNINGS: the warning lines the case's input must give (none for a clean one).
  [ -f "$WORK/out/$CASE.err" ] && expect "${WARNINGS:-0} warning lines ($(warning_lines "$WORK/out/$CASE.err"))" \
    test "$(warning_lines "$WORK/out/$CASE.err")" = "${WARNINGS:-0}"
  judge_set "$1" "$2"
  local count
  count=$(jfact volumes)
  expect "judged (${count:-no} volumes)" test -n "$count"
  expect "every volume at most the boundary" test "$(jfact over_boundary)" = 0
  expect "every volume read and decoded" test "$(jfact decode_failures)" = 0
  expect "no decoder error line ($(jfact decoder_error_lines))" test "$(jfact decoder_error_lines)" = 0
  expect "every volume starts on a key frame ($(jfact volumes_on_key_frame) of $(jfact volumes_with_video))" \
    test "$(jfact volumes_on_key_frame)" = "$(jfact volumes_with_video)"
  if [ "${3:-}" = payload ]; then
    expect "each stream's payload equals the input's" test "$(jfact payload_equal)" = 1
  fi
}

write_set() {  # input first [args...]
  local input=$1 first=$2; shift 2
  $TAVWRITE write "$input" -o "$first" --boundary "$B" --quiet "$@" >/dev/null 2>"$WORK/out/$CASE.err"
}

case_lone_headers() {
  local tail
  for tail in RIFFAVIX LISTmovi; do
    CASE="lone $tail"
    local in="$WORK/in/lone-$tail.avi" out="$WORK/out/lone-$tail.avi"
    cp "$IN" "$in"
    printf '%s\x04\x00\x00\x00%s' "${tail:0:4}" "${tail:4:4}" >>"$in"
    write_set "$in" "$out"
    expect "exit 0 (got $?)" test $? -eq 0
    expect_playable "$out" "$in" payload
  done
  # Each AVI 1.0 volume carries an idx1 over its own chunks, and the listing
  # shows it.
  $TAVWRITE volumes "$out" >"$WORK/out/$CASE.list" 2>&1
  local listed indexed
  listed=$(grep -c 'vids/' "$WORK/out/$CASE.list")
  indexed=$(grep -c '  idx1 [1-9]' "$WORK/out/$CASE.list")
  expect "the listing shows an idx1 in every volume ($indexed of $listed)" test "$listed" -ge 2 -a "$indexed" = "$listed"
}

case_lying_size() {
  CASE="lying chunk size"
  local in="$WORK/in/lie.avi" out="$WORK/out/lie.avi"
  lie_about_chunk "$IN" "$in" 00dc 20 0x7FFFFFF0
  write_set "$in" "$out"
  expect "exit 0 (got $?)" test $? -eq 0
  # The input's lying chunk swallows the rest of its list for any walk, so
  # the payloads are not compared.
  expect_playable "$out" "$in"
  expect "more than one volume ($(jfact volumes))" test "$(jfact volumes)" -ge 2
}

# Packets per stream over the volumes, as ffprobe reads them: "video audio".
packets_over() {  # first
  local v
  volume_files "$1" | while read -r v; do
    ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$v" </dev/null | tr '\n' ' '
    echo
  done | awk '{ video += $1; audio += $2 } END { print video + 0, audio + 0 }'
}

# A frame that claims millions of bytes more than it has: the walk finds the
# chunks it claimed and every frame of the input is in an index: as many
# packets as ffprobe reads from the input before the lie.
case_wrong_sizes() {
  local size
  for size in 5000000 50000000; do
    CASE="frame claiming $size bytes"
    local in="$WORK/in/wrong-$size.avi" out="$WORK/out/wrong-$size.avi"
    lie_about_chunk "$IN" "$in" 00dc 20 "$size"
    write_set "$in" "$out"
    expect "exit 0 (got $?)" test $? -eq 0
    WARNINGS=1 expect_playable "$out" "$in"
    expect "the warning names the corrected chunk" grep -q "warning: volume 1 (.*), byte [0-9]* of the stream: an AVI chunk's size was wrong" "$WORK/out/$CASE.err"
    local want got
    want=$(ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$IN" </dev/null | tr '\n' ' ')
    got=$(packets_over "$out")
    expect "every chunk of the input in an index (video audio: $got of $want)" test "$got" = "$(echo $want)"
  done
}

# Whether every RIFF form of a file holds chunks at even offsets up to its
# end and the forms end the file: "ok", or where the walk goes wrong.
riff_layout() {  # file
  python3 - "$1" <<'EOF'
import struct, sys
d = open(sys.argv[1], 'rb').read()
at = 0
while at + 12 <= len(d):
    if d[at:at + 4] != b'RIFF':
        sys.exit(print('no RIFF form at %d' % at))
    end = at + 8 + struct.unpack('<I', d[at + 4:at + 8])[0]
    c = at + 12
    while c + 8 <= end:
        if not all(0x20 <= b <= 0x7E for b in d[c:c + 4]):
            sys.exit(print('no chunk id at %d' % c))
        s = struct.unpack('<I', d[c + 4:c + 8])[0]
        c += 8 + s + (s & 1)
    if c not in (end, end + 1):
        sys.exit(print('the form at %d ends at %d, its chunks at %d' % (at, end, c)))
    at = end + (end & 1)
print('ok' if at in (len(d), len(d) + 1) else 'the forms end at %d of %d' % (at, len(d)))
EOF
}

# An input cut inside a chunk at an odd length: the cut chunk becomes
# filler, a pad byte follows it and the index behind it is readable. A
# volume written without that pad byte (as an earlier build did) is taken
# by repair as unfinished and rebuilt; a second repair changes nothing.
case_odd_length() {
  CASE="cut at an odd length"
  local in="$WORK/in/odd.avi" out="$WORK/out/odd.avi"
  head -c 15000001 "$IN" >"$in"
  write_set "$in" "$out"
  expect "exit 0 (got $?)" test $? -eq 0
  expect_playable "$out" "$in"
  local last v
  last=$(volume_files "$out" | tail -n 1)
  while read -r v; do
    expect "$(basename "$v"): $(riff_layout "$v")" test "$(riff_layout "$v")" = ok
  done < <(volume_files "$out")
  $TAVWRITE volumes "$out" >"$WORK/out/$CASE.list" 2>&1
  expect "the last volume lists its idx1" grep -q "$(basename "$last") .* idx1 [1-9]" "$WORK/out/$CASE.list"
  # The pad byte taken out, the form one byte shorter.
  python3 - "$last" <<'EOF'
import struct, sys
d = bytearray(open(sys.argv[1], 'rb').read())
i = d.rfind(b'idx1')
assert d[i - 1] == 0 and i % 2 == 0, 'a pad byte before the idx1'
del d[i - 1]
d[4:8] = struct.pack('<I', struct.unpack('<I', d[4:8])[0] - 1)
open(sys.argv[1], 'wb').write(d)
EOF
  expect "without the pad byte the layout is wrong" test "$(riff_layout "$last")" != ok
  $TAVWRITE repair "$out" >/dev/null 2>"$WORK/out/$CASE.repair"
  expect "repair: exit 0 (got $?)" test $? -eq 0
  expect "repair: says what it rebuilt" grep -q "volumes rebuilt into" "$WORK/out/$CASE.repair"
  while read -r v; do
    expect "repaired $(basename "$v"): $(riff_layout "$v")" test "$(riff_layout "$v")" = ok
  done < <(volume_files "$out")
  expect_playable "$out" "$in"
  $TAVWRITE repair "$out" >/dev/null 2>"$WORK/out/$CASE.again"
  expect "repair again: exit 0 (got $?)" test $? -eq 0
  expect "repair again: nothing was changed" grep -q "nothing was changed" "$WORK/out/$CASE.again"
}

case_dropped_frames() {
  CASE="dropped frames"
  local in="$WORK/in/drop.avi" out="$WORK/out/drop.avi"
  # ffmpeg fills the gaps of dropped frames with 0-byte chunks: here the
  # frame before every key frame.
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=640x480:rate=25,$(noise_filter 20)" \
    -f lavfi -i sine -t 5 -vf "select='not(eq(mod(n\,12)\,11))'" -fps_mode passthrough \
    -c:v mpeg4 -threads 1 -q:v 2 -g 12 -c:a pcm_s16le -f avi "$in"
  write_set "$in" "$out"
  expect "exit 0 (got $?)" test $? -eq 0
  expect_playable "$out" "$in" payload
}

case_large_runs() {
  CASE="sample size 16M"
  local out="$WORK/out/large.avi"
  write_set "$IN" "$out" --sample-size 16M
  expect "exit 0 (got $?)" test $? -eq 0
  expect_playable "$out" "$IN" payload
  # About 30 MB at 11 MiB: volumes near the boundary, not one a key frame.
  expect "at most 5 volumes ($(jfact volumes))" test "$(jfact volumes)" -le 5
}

case_gstreamer() {
  CASE="GStreamer avimux"
  command -v gst-launch-1.0 >/dev/null || { say "ok   $CASE: skipped, no GStreamer"; return; }
  local in="$WORK/in/gst.avi" out="$WORK/out/gst.avi"
  make_gst_avi "$in" 30
  write_set "$in" "$out"
  expect "exit 0 (got $?)" test $? -eq 0
  expect_playable "$out" "$in" payload
  # GStreamer's "dmlh" holds only dwTotalFrames: each volume's own count.
  local n=0 v
  while read -r v; do
    n=$((n + 1))
    local frames dmlh
    frames=$(grep "^decode_volume=$n " "$WORK/out/$CASE.judge" | grep -o 'video_frames=[0-9]*' | cut -d= -f2)
    dmlh=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(65536); i=d.find(b"dmlh"); print(struct.unpack("<I", d[i+8:i+12])[0])' "$v")
    expect "volume $n: dmlh counts its own frames ($dmlh, decoded $frames)" test "$dmlh" = "$frames"
  done < <(volume_files "$out")
}

# The stream ends early; every volume so far must play by itself. Their
# payload is the input's up to the interruption, which the judge does not
# know: every volume is judged alone.
expect_finished_early() {  # first status-wanted
  local status=$3
  expect "exit $2 (got $status)" test "$status" -eq "$2"
  expect "says the volumes were finished" grep -q "finished with its own headers\|the volumes written so far play" \
    "$WORK/out/$CASE.err"
  judge_set "$1" "$IN"
  expect "at least one volume ($(jfact volumes))" test "$(jfact volumes)" -ge 1
  expect "every volume at most the boundary" test "$(jfact over_boundary)" = 0
  expect "every volume read and decoded" test "$(jfact decode_failures)" = 0
  expect "no decoder error line ($(jfact decoder_error_lines))" test "$(jfact decoder_error_lines)" = 0
}

# Every volume of a set stopped by a full disk or a file-size limit carries
# its index (the room its cut last chunk took holds it), and the message
# says so.
expect_every_volume_indexed() {  # first
  $TAVWRITE volumes "$1" >"$WORK/out/$CASE.list" 2>&1
  local listed indexed
  listed=$(grep -c 'vids/' "$WORK/out/$CASE.list")
  indexed=$(grep -c '  idx1 [1-9]' "$WORK/out/$CASE.list")
  expect "every volume has its idx1 ($indexed of $listed)" test "$listed" -ge 1 -a "$indexed" = "$listed"
  expect "says each volume has its index" grep -q "finished with its own headers and index" "$WORK/out/$CASE.err"
}

# Full disks: 20 MiB for two volumes whose last chunk the full disk cuts
# (its room takes the indexes), 8 MiB for one volume of MJPEG that the disk
# stops at a chunk's end (whole chunks at its end give their room).
case_full_disk() {
  local row disk input
  local given
  for row in "small $IN 0" "small8 $WORK/in/mjpeg.avi 1"; do
    read -r disk input given <<<"$row"
    CASE="full tmpfs ($disk, $(basename "$input"))"
    if [ "$SMALL_DISK" != 1 ]; then
      say "ok   $CASE: skipped, cannot mount a tmpfs"
      continue
    fi
    write_set "$input" "$WORK/$disk/full.avi"
    local status=$?
    IN=$input expect_finished_early "$WORK/$disk/full.avi" 1 "$status"
    expect "says the disk is full" grep -q "No space left on device (ENOSPC, 0x80070070)" "$WORK/out/$CASE.err"
    expect_every_volume_indexed "$WORK/$disk/full.avi"
    # What the volumes hold, counted from their own headers; the chunks that
    # gave their room to the index in one warning line.
    expect "says the video frames the volumes hold" grep -q "bytes reached the disk in [0-9]* volumes*, holding [0-9]* video frames of the input" \
      "$WORK/out/$CASE.err"
    expect "$given warning lines of chunks given up for the index ($(warning_lines "$WORK/out/$CASE.err"))" \
      test "$(grep -c "^tavwrite: warning: volume [0-9]* (.*), byte [0-9]* of the stream: the last [0-9]* chunks* ([0-9]* bytes) that reached the disk gave their room to the volume's index" "$WORK/out/$CASE.err")" = "$given" -a "$(warning_lines "$WORK/out/$CASE.err")" = "$given"
  done
}

case_size_limit() {
  CASE="ulimit -f"
  local out="$WORK/out/limit.avi"
  # 8 MiB a file: the first volume meets the limit.
  (ulimit -f 8192; write_set "$IN" "$out")
  expect_finished_early "$out" 1 $?
  expect "says the file is too large" grep -q "File too large (EFBIG, 0x800700DF)" "$WORK/out/$CASE.err"
  expect "does not call the disk full" test "$(grep -c "No space left\|insufficient disk space" "$WORK/out/$CASE.err")" = 0
  expect_every_volume_indexed "$out"
}

# The set's directory removed while the first volume is written: the next
# volume cannot be made; the message names that and says nothing is left,
# not that any volume plays.
case_directory_removed() {
  CASE="directory removed"
  local dir="$WORK/out/gone" live="$WORK/in/live-gone"
  mkdir -p "$dir"
  rm -f "$live"
  mkfifo "$live"
  (head -c 12000000 "$IN"; sleep 2; tail -c +12000001 "$IN") >"$live" &
  local producer=$!
  write_set - "$dir/gone.avi" <"$live" &
  local pid=$!
  for _ in $(seq 100); do
    [ "$(stat -c %s "$dir/gone.avi" 2>/dev/null || echo 0)" -gt 1000000 ] && break
    sleep 0.1
  done
  rm -rf "$dir"
  wait "$pid"
  local status=$?
  wait "$producer" 2>/dev/null
  expect "exit 1 (got $status)" test "$status" -eq 1
  expect "names the missing directory" grep -q "No such file or directory (ENOENT, 0x80070003)" "$WORK/out/$CASE.err"
  expect "says nothing is left" grep -q "is left on the disk; nothing was kept" "$WORK/out/$CASE.err"
  expect "says no volume plays" test "$(grep -c "plays" "$WORK/out/$CASE.err")" = 0
}

case_interrupts() {
  local signal
  for signal in INT TERM HUP; do
    CASE="SIG$signal"
    local out="$WORK/out/cut-$signal.avi" live="$WORK/in/live-$signal"
    rm -f "$live"
    mkfifo "$live"
    # A live source: two thirds of the stream, then a pause with the pipe open.
    (head -c 25000000 "$IN"; exec sleep 30) >"$live" &
    local producer=$!
    $TAVWRITE write - -o "$out" --boundary "$B" --quiet <"$live" >/dev/null 2>"$WORK/out/$CASE.err" &
    local pid=$!
    for _ in $(seq 100); do
      [ "$(stat -c %s "$(printf '%s.-vol-02.avi' "${out%.avi}")" 2>/dev/null || echo 0)" -gt 0 ] && break
      sleep 0.1
    done
    sleep 1
    kill -"$signal" "$pid"
    wait "$pid"
    local status=$?
    kill "$producer" 2>/dev/null
    wait "$producer" 2>/dev/null
    local want=130
    [ "$signal" = TERM ] && want=143
    [ "$signal" = HUP ] && want=129
    expect_finished_early "$out" "$want" "$status"
  done
}

# A 20 MiB tmpfs for the full disk, mounted here so that the cleanup knows it.
SMALL_DISK=0
mount_image tmpfs 20 "$WORK/small" && mount_image tmpfs 8 "$WORK/small8" && SMALL_DISK=1
make_avi "$WORK/in/mjpeg.avi" 20 -c:v mjpeg -q:v 2

# Killed outright: nothing finishes the set, until tavwrite repair does;
# a second repair finds nothing to do and changes nothing.
case_kill_and_repair() {
  CASE="kill -9 and repair"
  local out="$WORK/out/killed.avi" live="$WORK/in/live-kill"
  rm -f "$live"
  mkfifo "$live"
  (head -c 25000000 "$IN"; exec sleep 30) >"$live" &
  local producer=$!
  $TAVWRITE write - -o "$out" --boundary "$B" --quiet <"$live" >/dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 100); do
    [ "$(stat -c %s "${out%.avi}.-vol-02.avi" 2>/dev/null || echo 0)" -gt 0 ] && break
    sleep 0.1
  done
  sleep 1
  kill -9 "$pid"
  wait "$pid" 2>/dev/null
  kill "$producer" 2>/dev/null
  wait "$producer" 2>/dev/null
  # The set's mode is kept under a umask that would give new files 0644.
  volume_files "$out" | xargs chmod 0600
  # The user's files beside the set at names repair might use for its work:
  # a link named like its joined stream, a listing, a work directory.
  local mine="$WORK/in/repair-mine"
  mkdir -p "$mine" "$WORK/out/.tavwrite-repair"
  echo "the user's" >"$mine/target"
  ln -sfn "$mine/target" "$out.tavwrite-repair"
  echo "the user's list" >"${out%.avi}.avi.list"
  echo "the user's work" >"$WORK/out/.tavwrite-repair/mine.txt"
  users() { sha256sum "$mine/target" "${out%.avi}.avi.list" "$WORK/out/.tavwrite-repair/mine.txt"; readlink "$out.tavwrite-repair"; ls -A "$WORK/out/.tavwrite-repair"; }
  local users_before
  users_before=$(users 2>&1)
  (umask 022 && exec $TAVWRITE repair "$out") >/dev/null 2>"$WORK/out/$CASE.err"
  expect "repair: exit 0 (got $?)" test $? -eq 0
  expect "repair: the user's link, listing and work directory are untouched" test "$(users 2>&1)" = "$users_before"
  expect "repair: no work directory of its own is left" test -z "$(ls -d "$WORK"/out/.tavwrite-repair-* 2>/dev/null)"
  expect "repair: every volume keeps mode 0600 ($(volume_files "$out" | xargs stat -c %a | sort -u | tr '\n' ' '))" \
    test "$(volume_files "$out" | xargs stat -c %a | sort -u)" = 600
  expect "repair: says what it rebuilt" grep -q "volumes rebuilt into" "$WORK/out/$CASE.err"
  judge_set "$out" "$IN"
  expect "at least two volumes ($(jfact volumes))" test "$(jfact volumes)" -ge 2
  expect "every volume at most the boundary" test "$(jfact over_boundary)" = 0
  expect "every volume read and decoded" test "$(jfact decode_failures)" = 0
  expect "no decoder error line ($(jfact decoder_error_lines))" test "$(jfact decoder_error_lines)" = 0
  local before after
  before=$(volume_files "$out" | xargs md5sum)
  $TAVWRITE repair "$out" >/dev/null 2>"$WORK/out/$CASE.again"
  expect "repair again: exit 0 (got $?)" test $? -eq 0
  after=$(volume_files "$out" | xargs md5sum)
  expect "repair again: nothing changed" test "$before" = "$after"
  expect "repair again: says so" grep -q "nothing was changed" "$WORK/out/$CASE.again"
  # A first volume whose header area never reached the disk: nothing to
  # rebuild from, nothing changed.
  local lost="$WORK/out/noheader.avi"
  head -c 65536 /dev/zero >"$lost"
  tail -c +65537 "$out" >>"$lost"
  before=$(md5sum "$lost")
  $TAVWRITE repair "$lost" >/dev/null 2>"$WORK/out/$CASE.lost"
  expect "no header area: exit 1 (got $?)" test $? -eq 1
  expect "no header area: nothing changed" test "$before" = "$(md5sum "$lost")"
  expect "no header area: says so" grep -q "no AVI header area" "$WORK/out/$CASE.lost"
}

# Two cases at a time; each writes only its own files.
run_cases() {
  local running=0 name
  for name in "$@"; do
    ("$name") &
    running=$((running + 1))
    if [ "$running" -ge 2 ]; then
      wait -n
      running=$((running - 1))
    fi
  done
  wait
}
run_cases case_lone_headers case_lying_size case_wrong_sizes case_odd_length case_dropped_frames case_large_runs case_gstreamer \
  case_full_disk case_size_limit case_directory_removed case_interrupts case_kill_and_repair

for f in "$RESULTS"/*; do
  while IFS= read -r line; do
    printf '%s\n' "$line"
    case $line in ok*) passed=$((passed + 1)) ;; FAIL*) failed=$((failed + 1)) ;; esac
  done <"$f"
done
finish
