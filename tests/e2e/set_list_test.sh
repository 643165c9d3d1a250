#!/usr/bin/env bash
# Lists of a set (--list FILE) as players and scripts read them, on a
# transport stream of 60 s cut every 10 s: the HLS playlist played through
# by ffmpeg and by GStreamer with the input's frames; the CSV naming every
# volume with its times and bytes; the ffconcat script played by ffmpeg's
# concat demuxer with the input's duration; the JSON (and `volumes --json`)
# matching the files on disk; a list kept by a run that was killed naming
# every volume closed before the kill; a playlist refused for a program
# stream before anything is written. The HLS playlist of a fragmented MP4
# set (each volume its own map and byte range) played through as the
# transport stream's; refused, before anything is written, for fragments
# that find their data by file position.
#
# Exits 77 (skipped) when this build has no writer.
set -uo pipefail
. "$(dirname "$0")/e2e_lib.sh"

command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || { echo "ffmpeg and ffprobe are needed"; exit 77; }
command -v python3 >/dev/null || { echo "python3 is needed to read the JSON"; exit 77; }
if ! writer_available; then
  echo "this build has no writer: the writing cases are skipped"
  exit 77
fi

IN="$WORK/in.ts"
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=320x180:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -t 60 -c:v libx264 -threads 1 -preset veryfast -b:v 400k -g 25 -bf 2 -c:a aac -b:a 96k -f mpegts "$IN"

frames() {  # input-of-ffprobe [options]
  ffprobe -v error "${@:2}" -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1" \
    </dev/null | head -n1 | tr -dc '0-9'
}
# Frames GStreamer decodes, as raw I420 frames of 320x180 in a y4m file.
gst_frames() {  # uri
  command -v gst-launch-1.0 >/dev/null || return 1
  gst-launch-1.0 -q uridecodebin uri="$1" caps=video/x-raw ! videoconvert ! video/x-raw,format=I420 ! y4menc ! \
    filesink location="$WORK/frames.y4m" >/dev/null 2>&1 || return 1
  echo $(($(stat -c %s "$WORK/frames.y4m") / (320 * 180 * 3 / 2 + 6)))
}

# One run, every list at once (one per format, each from its own run of the same input).
for kind in m3u8 csv ffconcat json; do
  mkdir -p "$WORK/$kind"
  $TAVWRITE write "$IN" -o "$WORK/$kind/rec.ts" --max-duration 10s --list "$WORK/$kind/rec.$kind" --quiet \
    >/dev/null 2>"$WORK/$kind/err.txt" &
done
wait
for kind in m3u8 csv ffconcat json; do
  check "a .$kind list was written ($(head -n1 "$WORK/$kind/err.txt"))" test -s "$WORK/$kind/rec.$kind"
done
mapfile -t volumes < <(volume_files "$WORK/m3u8/rec.ts")
want=$(frames "$IN")

# HLS.
list="$WORK/m3u8/rec.m3u8"
check "the playlist lists ${#volumes[@]} volumes" test "$(grep -c '^#EXTINF:' "$list")" -eq "${#volumes[@]}"
check "the playlist is complete" grep -qx '#EXT-X-ENDLIST' "$list"
target=$(sed -n 's/^#EXT-X-TARGETDURATION://p' "$list")
longest=$(sed -n 's/^#EXTINF:\([0-9.]*\),/\1/p' "$list" | sort -n | tail -n1)
check "no #EXTINF above the target duration ($longest, $target)" \
  python3 -c "import sys; sys.exit(0 if round(float('$longest')) <= int('$target') else 1)"
ffmpeg -nostdin -v error -i "$list" -f null - 2>"$WORK/hls.err"
check "ffmpeg plays the playlist without an error line" test ! -s "$WORK/hls.err"
got=$(frames "$list")
check "ffmpeg decodes the input's frames from the playlist ($got of $want)" test "$got" = "$want"
if command -v gst-launch-1.0 >/dev/null; then
  in_gst=$(gst_frames "file://$IN")
  list_gst=$(gst_frames "file://$list")
  check "GStreamer plays the playlist with the input's frames (${list_gst:-none} of ${in_gst:-none})" \
    test -n "$list_gst" -a "$list_gst" = "$in_gst"
else
  note "no GStreamer: the playlist is played by ffmpeg only"
fi

# HLS of fragmented MP4 volumes: every volume its map (ftyp and moov) and
# the rest of it as a byte range.
mkdir -p "$WORK/mp4"
MP4="$WORK/mp4/in.mp4"
ffmpeg -nostdin -v error -y -i "$IN" -c copy -bsf:a aac_adtstoasc -movflags +frag_keyframe+empty_moov+default_base_moof -f mp4 "$MP4"
$TAVWRITE write "$MP4" -o "$WORK/mp4/rec.mp4" --max-duration 10s --list "$WORK/mp4/rec.m3u8" --quiet \
  >/dev/null 2>"$WORK/mp4/err.txt"
list="$WORK/mp4/rec.m3u8"
mapfile -t mp4_volumes < <(volume_files "$WORK/mp4/rec.mp4")
check "the MP4 playlist maps and ranges each of the ${#mp4_volumes[@]} volumes ($(head -n1 "$WORK/mp4/err.txt"))" \
  test "${#mp4_volumes[@]}" -ge 5 -a "$(grep -c '^#EXT-X-MAP:URI=".*",BYTERANGE="[0-9]*@0"$' "$list")" -eq "${#mp4_volumes[@]}" \
  -a "$(grep -c '^#EXT-X-BYTERANGE:[0-9]*@[0-9]*$' "$list")" -eq "${#mp4_volumes[@]}" -a "$(grep -cx '#EXT-X-VERSION:6' "$list")" -eq 1
ffmpeg -nostdin -v error -i "$list" -f null - 2>"$WORK/mp4/hls.err"
check "ffmpeg plays the MP4 playlist without an error line" test ! -s "$WORK/mp4/hls.err"
got=$(frames "$list")
check "ffmpeg decodes the input's frames from the MP4 playlist ($got of $want)" test "$got" = "$want"
if command -v gst-launch-1.0 >/dev/null; then
  in_gst=$(gst_frames "file://$MP4")
  list_gst=$(gst_frames "file://$list")
  check "GStreamer plays the MP4 playlist with the input's frames (${list_gst:-none} of ${in_gst:-none})" \
    test -n "$list_gst" -a "$list_gst" = "$in_gst"
fi
ffmpeg -nostdin -v error -y -i "$IN" -c copy -bsf:a aac_adtstoasc -movflags +frag_keyframe+empty_moov -f mp4 "$WORK/mp4/offsets.mp4"
$TAVWRITE write "$WORK/mp4/offsets.mp4" -o "$WORK/mp4/offsets-rec.mp4" --list "$WORK/mp4/offsets.m3u8" >/dev/null \
  2>"$WORK/mp4/offsets.err"
status=$?
check "an HLS list of fragments addressed by file position is refused ($status: $(head -n1 "$WORK/mp4/offsets.err"))" \
  test "$status" = 1 -a "$(grep -c 'find their data by file position' "$WORK/mp4/offsets.err")" = 1
check "and nothing was written" test ! -e "$WORK/mp4/offsets-rec.mp4" -a ! -e "$WORK/mp4/offsets.m3u8"

# CSV: name, start, end, bytes; the times follow on from each other.
list="$WORK/csv/rec.csv"
check "the CSV names every volume in order" \
  test "$(cut -d, -f1 "$list" | tr '\n' ' ')" = "$(for v in "${volumes[@]}"; do printf '%s ' "${v##*/}"; done)"
# (A volume's share runs from its first stamp to the next volume's, audio
# leading video by a few tenths.)
check "the CSV's times run on from 0 to the input's 60 s, about 10 s a volume" python3 - "$list" <<'EOF'
import csv, sys
rows = list(csv.reader(open(sys.argv[1])))
ok = all(float(rows[i][2]) == float(rows[i + 1][1]) for i in range(len(rows) - 1))
ok = ok and all(9.5 <= float(r[2]) - float(r[1]) <= 11.0 for r in rows) and float(rows[0][1]) == 0.0
ok = ok and abs(float(rows[-1][2]) - 60.0) < 0.2
sys.exit(0 if ok else 1)
EOF
check "the CSV's bytes are the files' sizes" python3 - "$list" "$WORK/csv" <<'EOF'
import csv, os, sys
rows = list(csv.reader(open(sys.argv[1])))
sys.exit(0 if all(int(r[3]) == os.path.getsize(os.path.join(sys.argv[2], r[0])) for r in rows) else 1)
EOF

# ffconcat, played by the concat demuxer with the input's duration.
list="$WORK/ffconcat/rec.ffconcat"
check "the concat script names $(grep -c '^file ' "$list") volumes with a duration each" \
  test "$(grep -c '^file ' "$list")" -eq "${#volumes[@]}" -a "$(grep -c '^duration ' "$list")" -eq "${#volumes[@]}"
ffmpeg -nostdin -v error -f concat -safe 0 -i "$list" -f null - 2>"$WORK/concat.err"
check "ffmpeg's concat demuxer plays it without an error line" test ! -s "$WORK/concat.err"
total=$(ffprobe -v error -f concat -safe 0 -show_entries format=duration -of csv=p=0 "$list" </dev/null)
check "the concatenation lasts the input's 60 s ($total)" \
  python3 -c "import sys; sys.exit(0 if abs(float('$total') - 60.0) < 0.2 else 1)"

# JSON, from the run and from `volumes --json`, against the files on disk.
json_matches_disk() {  # json
  python3 - "$1" <<'EOF'
import json, os, sys
record = json.load(open(sys.argv[1]))
volumes = record["volumes"]
ok = record["complete"] and len(volumes) >= 2
ok = ok and all(os.path.getsize(v["file"]) == v["bytes"] for v in volumes)
ok = ok and record["bytes"] == sum(v["bytes"] for v in volumes)
ok = ok and all(abs(v["end"] - v["start"] - v["duration"]) < 1e-5 for v in volumes)
sys.exit(0 if ok else 1)
EOF
}
check "the run's JSON matches the files on disk" json_matches_disk "$WORK/json/rec.json"
$TAVWRITE volumes --json "$WORK/json/rec.ts" >"$WORK/volumes.json"
check "volumes --json matches the files on disk" json_matches_disk "$WORK/volumes.json"
check "volumes --json gives the run's record" cmp -s "$WORK/volumes.json" "$WORK/json/rec.json"

# A run killed while writing from a pipe: its list names every volume that
# closed before the kill, with the bytes on disk.
mkdir -p "$WORK/killed"
mkfifo "$WORK/killed/feed"
$TAVWRITE write - -o "$WORK/killed/rec.ts" --max-duration 10s --list "$WORK/killed/rec.csv" --sample-size 64K \
  >/dev/null 2>&1 <"$WORK/killed/feed" &
pid=$!
{
  head -c $(($(stat -c %s "$IN") * 35 / 60)) "$IN"
  sleep 1.5
  kill -KILL "$pid"
} >"$WORK/killed/feed" 2>/dev/null
wait "$pid" 2>/dev/null
mapfile -t left < <(ls "$WORK"/killed/rec*.ts)
listed=$(wc -l <"$WORK/killed/rec.csv" 2>/dev/null || echo 0)
check "the killed run's list names the ${listed} volumes closed before the kill (of ${#left[@]} on disk)" \
  test "$listed" -ge 3 -a "$listed" -eq $((${#left[@]} - 1))
check "the killed run's list gives the bytes on disk" python3 - "$WORK/killed/rec.csv" "$WORK/killed" <<'EOF'
import csv, os, sys
rows = list(csv.reader(open(sys.argv[1])))
sys.exit(0 if rows and all(int(r[3]) == os.path.getsize(os.path.join(sys.argv[2], r[0])) for r in rows) else 1)
EOF

# A playlist cannot carry program stream volumes: refused before a file is made.
mkdir -p "$WORK/refused"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=5 -t 2 -c:v mpeg2video -f vob "$WORK/refused/in.mpg"
$TAVWRITE write "$WORK/refused/in.mpg" -o "$WORK/refused/rec.mpg" --list "$WORK/refused/rec.m3u8" >/dev/null 2>"$WORK/refused/err.txt"
status=$?
check "an HLS list of a program stream is refused ($status: $(head -n1 "$WORK/refused/err.txt"))" \
  test "$status" = 1 -a "$(grep -c 'HLS playlist carries MPEG transport stream and fragmented MP4 volumes' "$WORK/refused/err.txt")" = 1
check "and nothing was written" test ! -e "$WORK/refused/rec.mpg" -a ! -e "$WORK/refused/rec.m3u8"
$TAVWRITE write "$WORK/refused/in.mpg" -o "$WORK/refused/rec.mpg" --list "$WORK/refused/rec.txt" >/dev/null 2>"$WORK/refused/err2.txt"
status=$?
check "a list of an unknown extension is a usage error ($status: $(head -n1 "$WORK/refused/err2.txt"))" test "$status" = 2
finish
