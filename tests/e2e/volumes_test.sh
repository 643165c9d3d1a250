#!/usr/bin/env bash
# The program as a user runs it: ffmpeg-made MPEG-1, MPEG-2 program stream,
# DVD, AVI 1.0 and OpenDML AVI, from a file and from a pipe, into volumes on
# a plain directory, a FUSE FAT32 image and a FUSE NTFS image; every volume
# judged by ffprobe and an ffmpeg decode. Then a full disk, an output that
# cannot be created, and an interrupt mid-stream.
#
# Exits 77 (skipped) when this build has no writer; TAVWRITE_E2E_SCOPE=mpeg
# stops after the MPEG cases. With
# TAVWRITE_REQUIRE_MOUNTS=1 an image that cannot be mounted fails.
set -uo pipefail
. "$(dirname "$0")/e2e_lib.sh"

command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || { echo "ffmpeg and ffprobe are needed"; exit 77; }
if ! writer_available; then
  echo "this build has no writer: the writing cases are skipped"
  exit 77
fi

B=$((12 * 1024 * 1024))  # above the smallest boundary (0xAFFFFF)
make_mpeg2 "$WORK/in.mpg" 40
make_mpeg1 "$WORK/in1.mpg" 40
make_mpeg1 "$WORK/in1sparse.mpg" 40 mpeg
make_dvd "$WORK/in.vob" 40

write_case() {  # label input output boundary extra-options...
  local label=$1 input=$2 output=$3 boundary=$4; shift 4
  if tav write "$input" -o "$output" --boundary "$boundary" "$@" >"$WORK/list.txt" 2>"$WORK/err.txt"; then
    ok "$label: written"
    judge_volumes "$label" "$output" "$input" "$boundary"
    tav volumes "$output" >"$WORK/volumes.txt"
    check "$label: volumes lists the set" test "$(grep -c ' bytes' "$WORK/volumes.txt")" -ge 3
  else
    bad "$label: write failed: $(cat "$WORK/err.txt")"
  fi
}

mkdir -p "$WORK/plain"
write_case "MPEG-2 file" "$WORK/in.mpg" "$WORK/plain/rec.mpg" "$B"
grep -q 'scr ' "$WORK/volumes.txt" && ok "MPEG-2: the listing shows clocks" || bad "MPEG-2: no clocks listed"
write_case "MPEG-1 file" "$WORK/in1.mpg" "$WORK/plain/rec1.mpg" "$B"
# ffmpeg's plain MPEG-1 muxer writes packs farther apart than the writer's
# 256 KiB staging ring holds.
write_case "MPEG-1 sparse packs" "$WORK/in1sparse.mpg" "$WORK/plain/sparse.mpg" "$B"
write_case "DVD file" "$WORK/in.vob" "$WORK/plain/dvd.vob" "$B"

# A live pipe: ffmpeg writes straight into tavwrite.
make_mpeg2 - 40 | $TAVWRITE write - -o "$WORK/plain/pipe.mpg" --boundary "$B" --quiet >/dev/null 2>"$WORK/err.txt"
check "pipe: written" test "${PIPESTATUS[1]}" -eq 0
# The same encoding as a file, to count its frames.
make_mpeg2 "$WORK/pipe-in.mpg" 40
judge_volumes "MPEG-2 pipe" "$WORK/plain/pipe.mpg" "$WORK/pipe-in.mpg" "$B"

# GStreamer's program stream muxer writes a pack every few hundred KiB, more
# than the writer's staging ring holds; later volumes still start with the
# stored headers and the first volume's clocks.
if command -v gst-launch-1.0 >/dev/null; then
  make_gst_mpeg2 "$WORK/gst.mpg" 40
  write_case "GStreamer MPEG-2" "$WORK/gst.mpg" "$WORK/plain/gst.mpg" "$B"
  first=$(sed -n 1p "$WORK/volumes.txt" | grep -o 'scr .*')
  second=$(sed -n 2p "$WORK/volumes.txt" | grep -o 'scr [0-9.]*')
  check "GStreamer MPEG-2: volume 2 starts at the first volume's clock ($second; $first)" \
    test "$second" = "scr 0.000000"
else
  bad "GStreamer is missing (gst-launch-1.0)"
fi

# The Windows program under Wine runs the MPEG cases only.
if [ "${TAVWRITE_E2E_SCOPE:-all}" = mpeg ]; then
  finish
  exit $?
fi

# AVI 1.0 (one RIFF) and OpenDML (past 1 GiB: AVIX parts).
make_avi "$WORK/in10.avi" 60 -c:v mjpeg -q:v 2
write_case "AVI 1.0" "$WORK/in10.avi" "$WORK/plain/film10.avi" "$B"
grep -q 'frames ' "$WORK/volumes.txt" && ok "AVI: the listing shows frames" || bad "AVI: no frames listed"
# MPEG-4 with a key frame every 12 frames: each volume starts at a key frame
# and decodes without a single decoder message.
make_avi "$WORK/in4.avi" 15 -vf "$(noise_filter 20)" -s 640x480 -c:v mpeg4 -q:v 2 -g 12
write_case "AVI 1.0 MPEG-4" "$WORK/in4.avi" "$WORK/plain/film4.avi" "$B"
while read -r v; do
  ffmpeg -nostdin -v error -i "$v" -f null - 2>"$WORK/decode.txt"
  check "AVI 1.0 MPEG-4: $(basename "$v") decodes without a message" test ! -s "$WORK/decode.txt"
done < <(volume_files "$WORK/plain/film4.avi")
rm -f "$WORK/in4.avi" "$WORK"/plain/film4*.avi
if command -v gst-launch-1.0 >/dev/null; then
  make_gst_avi "$WORK/gst.avi" 40
  write_case "GStreamer AVI" "$WORK/gst.avi" "$WORK/plain/gst.avi" "$B"
fi
# An AVI from a pipe: the program cannot seek in it and keeps what it needs.
cat "$WORK/in10.avi" | $TAVWRITE write - -o "$WORK/plain/pipe10.avi" --boundary "$B" --quiet >/dev/null 2>"$WORK/err.txt"
check "AVI pipe: written" test "${PIPESTATUS[1]}" -eq 0
judge_volumes "AVI 1.0 pipe" "$WORK/plain/pipe10.avi" "$WORK/in10.avi" "$B"
make_avi "$WORK/odml.avi" 47 -c:v rawvideo -pix_fmt bgr24 -s 640x480
if [ "$(stat -c %s "$WORK/odml.avi")" -gt $((1024 * 1024 * 1024)) ]; then
  write_case "OpenDML AVI" "$WORK/odml.avi" "$WORK/plain/odml.avi" $((100 * 1024 * 1024))
else
  bad "OpenDML input is not past 1 GiB"
fi
rm -f "$WORK/odml.avi" "$WORK"/plain/odml*.avi

# Real file systems.
for fs in fat32 ntfs; do
  point="$WORK/$fs"
  if mount_image "$fs" 200 "$point"; then
    # --parents: the writer makes rec/ on the mounted file system.
    write_case "MPEG-2 on $fs" "$WORK/in.mpg" "$point/rec/rec.mpg" "$B" --parents
    tav settings --output "$point/rec/rec.mpg" >"$WORK/settings.txt" 2>&1
    if [ "$fs" = fat32 ]; then want="Over 4GB access forbidden by file system"; else want="Over 4GB access allowed by file system"; fi
    check "$fs: settings show '$want'" grep -qF "$want" "$WORK/settings.txt"
  elif [ "${TAVWRITE_REQUIRE_MOUNTS:-0}" = 1 ]; then
    bad "cannot mount a $fs image"
  else
    echo "skip $fs: cannot mount (not root, or no /dev/fuse)"
  fi
done

# A full disk: a 20 MiB tmpfs (ENOSPC) and a 41 MB stream; then a 40 MiB
# FAT32 image, whose FUSE driver reports a full disk as it likes.
if mount_image tmpfs 20 "$WORK/small"; then
  tav write "$WORK/in.mpg" -o "$WORK/small/full.mpg" --boundary "$B" --quiet >/dev/null 2>"$WORK/err.txt"
  status=$?
  check "full disk: exit 1 (got $status)" test "$status" -eq 1
  check "full disk: says so with the code" grep -qF "$(system_words "No space left on device (ENOSPC, 0x80070070)" "There is not enough space on the disk (0x80070070)")" "$WORK/err.txt"
  check "full disk: says what reached the disk" grep -q "bytes reached the disk in [0-9]* volume" "$WORK/err.txt"
  while read -r v; do
    check "full disk: $(basename "$v") decodes" decodes "$v" "full disk"
  done < <(volume_files "$WORK/small/full.mpg")
elif [ "${TAVWRITE_REQUIRE_MOUNTS:-0}" = 1 ]; then
  bad "cannot mount the small tmpfs"
fi
if mount_image fat32 40 "$WORK/smallfat"; then
  tav write "$WORK/in.mpg" -o "$WORK/smallfat/full.mpg" --boundary "$B" --quiet >/dev/null 2>"$WORK/err.txt"
  status=$?
  check "full FAT32: exit 1 (got $status)" test "$status" -eq 1
  check "full FAT32: says what reached the disk" grep -q "bytes reached the disk in [0-9]* volume" "$WORK/err.txt"
  note "full FAT32 says: $(head -n1 "$WORK/err.txt")"
  check "full FAT32: the first volume decodes" decodes "$WORK/smallfat/full.mpg" "full FAT32"
elif [ "${TAVWRITE_REQUIRE_MOUNTS:-0}" = 1 ]; then
  bad "cannot mount the small FAT32 image"
fi

# An output that cannot be created: a directory of its path is a file.
echo x >"$WORK/afile"
tav write "$WORK/in.mpg" -o "$WORK/afile/rec.mpg" >/dev/null 2>"$WORK/err.txt"
status=$?
check "output not created: exit 1" test "$status" -eq 1
check "output not created: the message" grep -qF "tavwrite: cannot create $WORK/afile/rec.mpg: $(system_words "Not a directory (ENOTDIR, 0x80070003)" "The system cannot find the path specified (0x80070003)")" "$WORK/err.txt"

# An interrupt mid-stream: the stream is ended, the volumes play.
for signal in INT TERM HUP; do
  out="$WORK/plain/cut-$signal.mpg"
  # A live source: the stream, then a pause with the pipe still open.
  rm -f "$WORK/live"
  mkfifo "$WORK/live"
  (cat "$WORK/in.mpg"; exec sleep 30) >"$WORK/live" &
  producer=$!
  $TAVWRITE write - -o "$out" --boundary "$B" --quiet <"$WORK/live" >/dev/null 2>"$WORK/err.txt" &
  pid=$!
  for _ in $(seq 100); do
    [ "$(stat -c %s "$out" 2>/dev/null || echo 0)" -gt 0 ] && break
    sleep 0.1
  done
  sleep 1
  kill -"$signal" "$pid"
  wait "$pid"
  status=$?
  kill "$producer" 2>/dev/null
  wait "$producer" 2>/dev/null
  case $signal in INT) want=130 ;; TERM) want=143 ;; HUP) want=129 ;; esac
  check "interrupt $signal: exit $want (got $status)" test "$status" -eq "$want"
  check "interrupt $signal: says the stream was ended" grep -q "interrupted: the stream was ended" "$WORK/err.txt"
  while read -r v; do
    check "interrupt $signal: $(basename "$v") decodes" decodes "$v" "interrupt $signal"
  done < <(volume_files "$out")
done

finish
