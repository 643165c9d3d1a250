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

case_full_disk() {
  CASE="full tmpfs"
  if [ "$SMALL_DISK" != 1 ]; then
    say "ok   $CASE: skipped, cannot mount a tmpfs"
    return
  fi
  write_set "$IN" "$WORK/small/full.avi"
  local status=$?
  expect_finished_early "$WORK/small/full.avi" 1 "$status"
  expect "says the disk is full" grep -q "No space left on device (ENOSPC, 0x80070070)\|No space left on device (ENOSPC, 0x80030070)" "$WORK/out/$CASE.err"
}

case_size_limit() {
  CASE="ulimit -f"
  local out="$WORK/out/limit.avi"
  # 4 MiB a file: the first volume meets the limit.
  (ulimit -f 8192; write_set "$IN" "$out")
  expect_finished_early "$out" 1 $?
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
mount_image tmpfs 20 "$WORK/small" && SMALL_DISK=1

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
run_cases case_lone_headers case_lying_size case_dropped_frames case_large_runs case_gstreamer \
  case_full_disk case_size_limit case_interrupts case_kill_and_repair

for f in "$RESULTS"/*; do
  while IFS= read -r line; do
    printf '%s\n' "$line"
    case $line in ok*) passed=$((passed + 1)) ;; FAIL*) failed=$((failed + 1)) ;; esac
  done <"$f"
done
finish
