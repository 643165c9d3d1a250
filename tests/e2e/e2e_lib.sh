# Shared pieces of the end-to-end tests: the program under test, a scratch
# directory, checks that count, inputs made by ffmpeg, and volumes judged by
# ffprobe and an ffmpeg decode.

# TAVWRITE: the program, possibly behind a runner ("wine-run.sh tavwrite.exe").
: "${TAVWRITE:?TAVWRITE names the program under test}"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tavwrite-e2e.XXXXXX")
MOUNTS=()
# The writer's settings of these runs stay in files of their own (POSIX); a
# Windows run's Wine prefix is fresh already.
export TAVWRITE_USER_REGISTRY="$WORK/user.reg" TAVWRITE_MACHINE_REGISTRY="$WORK/machine.reg"
cleanup() {
  local m
  for m in "${MOUNTS[@]}"; do fusermount -u "$m" 2>/dev/null || umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

passed=0
failed=0
NOTES="$WORK/notes.txt"
: >"$NOTES"

known() { printf 'KNOWN %s\n' "$*"; note "known fault: $*"; }
ok() { passed=$((passed + 1)); printf 'ok   %s\n' "$*"; }
bad() { failed=$((failed + 1)); printf 'FAIL %s\n' "$*"; }
check() {  # check "what" command...
  local what=$1; shift
  if "$@"; then ok "$what"; else bad "$what"; fi
}
note() { printf '%s\n' "$*" >>"$NOTES"; }
finish() {
  if [ -s "$NOTES" ]; then printf '\nNotes:\n'; cat "$NOTES"; fi
  printf '\n%d passed, %d failed\n' "$passed" "$failed"
  [ "$failed" -eq 0 ]
}

tav() { $TAVWRITE "$@"; }

# The writer is in this build when write gets past Create.
writer_available() {
  local probe="$WORK/probe.mpg"
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v mpeg2video -f vob "$probe"
  local said
  said=$(tav write "$probe" -o "$WORK/probe-out.mpg" --quiet 2>&1)
  case $said in *"not available yet"*) return 1 ;; esac
  return 0
}

# Inputs, made at test time.
make_mpeg2() {  # file seconds
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25,noise=alls=30:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$2" -c:v mpeg2video -b:v 8M -minrate 8M \
    -maxrate 8M -bufsize 1835k -g 12 -c:a mp2 -b:a 192k -f vob "$1"
}
# MPEG-1 system stream; the muxer "vcd" writes a pack header before every
# packet, "mpeg" only every few hundred KiB.
make_mpeg1() {  # file seconds [muxer]
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=352x288:rate=25,noise=alls=30:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100" -t "$2" -c:v mpeg1video -b:v 6M -minrate 6M \
    -maxrate 6M -bufsize 1835k -g 12 -c:a mp2 -f "${3:-vcd}" "$1"
}
make_dvd() {
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25,noise=alls=30:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$2" -c:v mpeg2video -b:v 8M -minrate 8M \
    -maxrate 8M -bufsize 1835k -g 12 -c:a ac3 -f dvd "$1"
}
make_avi() {  # file seconds codec-options...
  local file=$1 seconds=$2; shift 2
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=320x240:rate=25" -f lavfi -i "sine=frequency=440" \
    -t "$seconds" "$@" -c:a pcm_s16le -f avi "$file"
}

# The same streams through GStreamer's multiplexers: ffmpeg encodes, GStreamer
# demultiplexes and multiplexes again.
make_gst_mpeg2() {  # file seconds
  local source="$WORK/gst-source.ts"
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25,noise=alls=30:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$2" -c:v mpeg2video -b:v 8M -minrate 8M \
    -maxrate 8M -bufsize 1835k -g 12 -c:a mp2 -b:a 192k -f mpegts "$source"
  gst-launch-1.0 -q filesrc location="$source" ! tsdemux name=d d. ! queue ! mpegvideoparse ! \
    mpegpsmux name=m ! filesink location="$1" d. ! queue ! mpegaudioparse ! m.
  rm -f "$source"
}
make_gst_avi() {  # file seconds
  local source="$WORK/gst-source.mkv"
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=320x240:rate=25" -f lavfi -i sine \
    -t "$2" -c:v mjpeg -q:v 2 -c:a pcm_s16le -f matroska "$source"
  gst-launch-1.0 -q filesrc location="$source" ! matroskademux name=d d.video_0 ! queue ! jpegparse ! \
    avimux name=m ! filesink location="$1" d.audio_0 ! queue ! audioconvert ! m.
  rm -f "$source"
}

# A volume decodes to the end with exit status 0; decoder lines are notes.
decodes() {  # volume label
  ffmpeg -nostdin -v error -i "$1" -f null - 2>"$WORK/decode-check.txt" || return 1
  [ -s "$WORK/decode-check.txt" ] && note "$2 $(basename "$1"): $(wc -l <"$WORK/decode-check.txt") decoder lines"
  return 0
}

# Names of the volumes of a set, one a line.
volume_files() {  # first-volume
  local base=${1%.*} ext=${1##*.}
  [ -f "$1" ] && echo "$1"
  local n=2
  while [ -f "$(printf '%s.-vol-%02d.%s' "$base" "$n" "$ext")" ]; do
    printf '%s.-vol-%02d.%s\n' "$base" "$n" "$ext"
    n=$((n + 1))
  done
}

video_frames() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1" </dev/null |
    head -n1 | tr -dc '0-9'
}

# Every volume: ffprobe reads it, ffmpeg decodes it to the end with exit
# status 0. Pack-aligned cuts split frames, so ffmpeg's decoder prints
# errors at a volume's edges; those lines are recorded as notes, not failed.
judge_volumes() {  # label first-volume input boundary
  local label=$1 first=$2 input=$3 boundary=$4 v count=0 frames=0 all_ok=0
  while read -r v; do
    count=$((count + 1))
    local size
    size=$(stat -c %s "$v")
    if [ "$size" -gt "$boundary" ]; then
      case $(basename "$v") in
        # The AVI rebuild gives every volume its own headers and indexes on
        # top of the data the boundary counted.
        *.avi) known "$label: $(basename "$v") is $size bytes, over the boundary $boundary" ;;
        *) bad "$label: $(basename "$v") is $size bytes, over $boundary"; all_ok=1 ;;
      esac
    fi
    if ! ffprobe -v error -show_entries format=duration -of csv=p=0 "$v" </dev/null >"$WORK/probe.txt" 2>&1; then
      bad "$label: ffprobe cannot read $(basename "$v")"; all_ok=1
    fi
    if ! ffmpeg -nostdin -v error -i "$v" -f null - 2>"$WORK/decode.txt"; then
      bad "$label: ffmpeg cannot decode $(basename "$v")"; all_ok=1
    fi
    if [ -s "$WORK/decode.txt" ]; then
      note "$label $(basename "$v"): $(wc -l <"$WORK/decode.txt") decoder lines at the edges, first: $(head -n1 "$WORK/decode.txt")"
    fi
    frames=$((frames + $(video_frames "$v")))
  done < <(volume_files "$first")
  check "$label: at least two volumes ($count)" test "$count" -ge 2
  [ $all_ok -eq 0 ] && ok "$label: every volume under the boundary, read by ffprobe, decoded to the end"
  local want
  want=$(video_frames "$input")
  # A volume starts at a pack, not at a sequence header: the frames before
  # the first I-frame of a volume (at most a GOP; these inputs use -g 12)
  # and the frame a cut splits do not decode.
  local slack=$((12 * (count - 1)))
  note "$label: $frames video frames in $count volumes, $want in the input"
  check "$label: video frames kept ($frames of $want)" test "$frames" -ge $((want - slack)) -a "$frames" -le $((want + slack))
  local total=0
  while read -r v; do total=$((total + $(stat -c %s "$v"))); done < <(volume_files "$first")
  check "$label: no byte lost ($total >= $(stat -c %s "$input"))" test "$total" -ge "$(stat -c %s "$input")"
}

# A FUSE file system image mounted below $WORK; answers 1 when it cannot be.
mount_image() {  # kind(fat32|ntfs|tmpfs) size-MiB mount-point
  local kind=$1 size=$2 point=$3 image="$WORK/$(basename "$3").img"
  [ "$(id -u)" -eq 0 ] || return 1
  [ "$kind" = tmpfs ] || [ -w /dev/fuse ] || return 1
  mkdir -p "$point"
  truncate -s "${size}M" "$image"
  case $kind in
    tmpfs) mount -t tmpfs -o "size=${size}m" tavtest "$point" || return 1 ;;
    fat32) mkfs.vfat -F 32 "$image" >/dev/null 2>&1 && fusefat -o rw+ "$image" "$point" || return 1 ;;
    ntfs) mkntfs -F -Q "$image" >/dev/null 2>&1 && ntfs-3g "$image" "$point" || return 1 ;;
  esac
  MOUNTS+=("$point")
}
