# Shared pieces of the end-to-end tests: the program under test, a scratch
# directory, checks that count, inputs made by ffmpeg, and volumes judged by
# ffprobe and an ffmpeg decode.

# TAVWRITE: the program, possibly behind a runner ("wine-run.sh tavwrite.exe");
# TAVJUDGE: the judge's payload walk (tests/e2e/judge), likewise.
: "${TAVWRITE:?TAVWRITE names the program under test}"
: "${TAVJUDGE:?TAVJUDGE names the judge (tavjudge)}"
JUDGE="$(dirname "${BASH_SOURCE[0]}")/judge.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tavwrite-e2e.XXXXXX")
# The judge reads each input once.
export JUDGE_CACHE="$WORK/judge-cache"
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
# The checks that fail today for a fault whose fix is under way, each as
# "label-pattern|what-pattern|fault" (shell patterns over a check's label and
# text). They run as expect_failure; once a fix lands, its line goes.
KNOWN_FAILING=(
  # Two programs: GStreamer drops the 3 AAC frames of the second program
  # that play before its first picture in the later volume. Every program's
  # audio is moved or split at its own picture where the buffer shows the
  # PES that straddles it; here ffmpeg's multiplexer writes that PES 3044
  # packets behind the cut, 2715 of which stay behind it (510 KB), about
  # twice the staging ring's look-ahead.
  "ts-two-programs-*|no more audio frames lost than *|two programs: the second program's audio PES at its picture lies beyond the staging ring's look-ahead"
)
# A check, or an expected failure when KNOWN_FAILING names it.
judged() {  # label what command...
  local label=$1 what=$2 entry; shift 2
  for entry in "${KNOWN_FAILING[@]}"; do
    local l=${entry%%|*} rest=${entry#*|}
    local w=${rest%%|*} fault=${rest#*|}
    # shellcheck disable=SC2053
    if [[ $label == $l && $what == $w ]]; then
      expect_failure "$fault" "$label: $what" "$@"
      return
    fi
  done
  check "$label: $what" "$@"
}
# An assertion that fails today because of a fault named in `fault`: it is
# reported, not failed; once it holds it is an ordinary pass and a note asks
# to drop the expectation. Use it for one assertion at a time, never for a
# whole case.
expect_failure() {  # "fault" "what" command...
  local fault=$1 what=$2; shift 2
  if "$@"; then ok "$what"; note "now holds, drop its expected failure: $what"; else known "$what ($fault)"; fi
}
ok() { passed=$((passed + 1)); printf 'ok   %s\n' "$*"; }
bad() { failed=$((failed + 1)); printf 'FAIL %s\n' "$*"; }
check() {  # check "what" command...
  local what=$1; shift
  if "$@"; then ok "$what"; else bad "$what"; fi
}
note() { printf '%s\n' "$*" >>"$NOTES"; }
# The verdicts that cases run side by side wrote to "$WORK/LABEL.out"
# ("ok ...", "FAIL ...", "KNOWN ...", "note ..."), counted in order.
take_case_verdicts() {  # label...
  local label word rest
  for label in "$@"; do
    while read -r word rest; do
      case $word in
        ok) ok "$rest" ;;
        FAIL) bad "$rest" ;;
        KNOWN) known "$rest" ;;
        note) note "$rest" ;;
      esac
    done <"$WORK/$label.out"
  done
}
finish() {
  if [ -s "$NOTES" ]; then printf '\nNotes:\n'; cat "$NOTES"; fi
  printf '\n%d passed, %d failed\n' "$passed" "$failed"
  [ "$failed" -eq 0 ]
}

tav() { $TAVWRITE "$@"; }

# The writer's warning lines in a run's captured standard error: none for a
# clean input, one for each fault a hostile one shows.
warning_lines() {  # stderr-file
  grep -c '^tavwrite: warning: ' "$1" 2>/dev/null || true
}

# The system's words for a failure in the program's messages: POSIX's (the C
# library's text, the errno name and the code) or Windows' (FormatMessage's).
system_words() {  # posix-words windows-words
  case $TAVWRITE in *wine*) printf '%s' "$2" ;; *) printf '%s' "$1" ;; esac
}

# The writer is in this build when write gets past Create.
writer_available() {
  local probe="$WORK/probe.mpg"
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v mpeg2video -f vob "$probe"
  local said
  said=$(tav write "$probe" -o "$WORK/probe-out.mpg" --quiet 2>&1)
  case $said in *"not available yet"*) return 1 ;; esac
  return 0
}

# Inputs, made at test time, the same on every run and every machine: the
# noise filter's seed is fixed (TAVWRITE_E2E_SEED tries another; 123457 is
# ffmpeg's own), and every encoder runs on one thread, since x264's and
# x265's threads change the stream from one run to the next under load and
# the mpeg1video, mpeg2video and mpeg4 slices follow the machine's cores.
E2E_SEED=${TAVWRITE_E2E_SEED:-123457}
noise_filter() {  # strength
  printf 'noise=alls=%s:allf=t:all_seed=%s' "$1" "$E2E_SEED"
}
make_mpeg2() {  # file seconds
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25,$(noise_filter 30)" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$2" -c:v mpeg2video -threads 1 -b:v 8M -minrate 8M \
    -maxrate 8M -bufsize 1835k -g 12 -c:a mp2 -b:a 192k -f vob "$1"
}
# MPEG-1 system stream; the muxer "vcd" writes a pack header before every
# packet, "mpeg" only every few hundred KiB.
make_mpeg1() {  # file seconds [muxer]
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=352x288:rate=25,$(noise_filter 30)" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100" -t "$2" -c:v mpeg1video -threads 1 -b:v 6M -minrate 6M \
    -maxrate 6M -bufsize 1835k -g 12 -c:a mp2 -f "${3:-vcd}" "$1"
}
make_dvd() {
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25,$(noise_filter 30)" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$2" -c:v mpeg2video -threads 1 -b:v 8M -minrate 8M \
    -maxrate 8M -bufsize 1835k -g 12 -c:a ac3 -f dvd "$1"
}
make_avi() {  # file seconds codec-options...
  local file=$1 seconds=$2; shift 2
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=320x240:rate=25" -f lavfi -i "sine=frequency=440" \
    -t "$seconds" "$@" -threads 1 -c:a pcm_s16le -f avi "$file"
}

# The same streams through GStreamer's multiplexers: ffmpeg encodes, GStreamer
# demultiplexes and multiplexes again.
make_gst_mpeg2() {  # file seconds
  local source="$WORK/gst-source.ts"
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25,$(noise_filter 30)" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$2" -c:v mpeg2video -threads 1 -b:v 8M -minrate 8M \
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

# A volume decodes to the end with exit status 0, by ffmpeg and, where it is
# built, by GStreamer; decoder lines are notes.
decodes() {  # volume label
  ffmpeg -nostdin -v error -i "$1" -f null - 2>"$WORK/decode-check.txt" || return 1
  [ -s "$WORK/decode-check.txt" ] && note "$2 $(basename "$1"): $(wc -l <"$WORK/decode-check.txt") decoder lines"
  gst_decode "$1" "$WORK/decode-check.gst"
  local gst
  gst=$(cat "$WORK/decode-check.gst")
  [ "$gst" = gst_judge=absent ] && return 0
  [ "$(line_fact gst_error_lines "$gst")" = 0 ] ||
    note "$2 $(basename "$1"): $(line_fact gst_error_lines "$gst") GStreamer ERROR lines"
  [ "$(line_fact gst_exit "$gst")" = 0 ]
}

# Names of the volumes of a set, one a line, by the writer's naming.
volume_files() {  # first-volume
  $TAVJUDGE volumes "$1" | tr -d '\r'
}

# The container a set is judged as, from its first volume's extension.
container_of() {  # file
  case ${1##*.} in
    avi | AVI) echo avi ;;
    ts | TS) echo ts ;;
    m2ts | mts) echo ts192 ;;
    *) echo ps ;;
  esac
}

# One fact of the judge's report: the value of the first `key=`.
fact() {  # key report-file
  # A line that begins with the key is the whole set's fact; the key inside
  # a line may be one stream's (stream=0xC0 payload_equal=1 ...).
  local own
  own=$(grep -m1 "^$1=" "$2")
  if [ -n "$own" ]; then
    sed "s/^$1=\([^ ]*\).*/\1/" <<<"$own"
    return
  fi
  grep -o "\(^\| \)$1=[^ ]*" "$2" | head -n1 | sed "s/^ *$1=//"
}

. "$(dirname "${BASH_SOURCE[0]}")/readers.sh"

# The GStreamer verdicts of a judge.sh report: every volume decoded alone,
# no ERROR or CRITICAL line, no WARNING the input does not print itself, and
# frames lost per cut no more than `leading` (GStreamer's count). Notes only
# when the reader is not built.
judge_gst() {  # label report leading-per-cut
  local label=$1 report=$2 leading=$3
  if [ "$(fact gst_judge "$report")" != present ]; then
    note "$label: no GStreamer reader in this build (tavgstdecode): judged by ffmpeg alone"
    return
  fi
  if [ "$(fact gst_input_exit "$report")" != 0 ]; then
    # (ffmpeg's H.264 and HEVC in a program stream without a stream map:
    # GStreamer's demuxer takes them for MPEG video.)
    note "$label: GStreamer cannot read the input itself: judged by ffmpeg alone"
    return
  fi
  local count cuts lost
  count=$(fact volumes "$report")
  cuts=$((${count:-1} - 1))
  lost=$(fact gst_video_frames_lost "$report")
  judged "$label" "every volume decoded alone by GStreamer ($(fact gst_decode_failures "$report") failures)" \
    test "$(fact gst_decode_failures "$report")" = 0
  judged "$label" "no GStreamer ERROR or CRITICAL line ($(fact gst_error_lines "$report"))" \
    test "$(fact gst_error_lines "$report")" = 0
  judged "$label" "no GStreamer warning of its own ($(fact gst_warning_lines_not_in_input "$report"))" \
    test "$(fact gst_warning_lines_not_in_input "$report")" = 0
  judged "$label" "GStreamer video frames lost only to the cuts (${lost:-?} over $cuts cuts, $(fact gst_video_frames_lost_per_cut "$report") a cut)" \
    test "${lost:-99999}" -le $((leading * cuts)) -a "${lost:-99999}" -ge 0
  grep '^gst_volume=' "$report" | head -n 5 | sed "s/^/  /"
}

# Every volume judged (judge.sh): no volume over the boundary, every
# stream's payload over the volumes equal to the input's (and, for TS,
# whole packets); every volume read by ffprobe and decoded to the end by
# ffmpeg with exit status 0; the video frames kept. Decoder error lines and
# volumes that do not start on a key frame are notes here: pack-aligned cuts
# still split frames.
judge_volumes() {  # label first-volume input boundary [container]
  local label=$1 first=$2 input=$3 boundary=$4 container=${5:-$(container_of "$2")}
  local report="$WORK/judge-report.txt"
  JUDGE_JOBS=${JUDGE_JOBS:-2} bash "$JUDGE" "$container" "$input" "$first" "$boundary" >"$report" 2>&1
  local count
  count=$(fact volumes "$report")
  check "$label: judged (${count:-no} volumes)" test -n "$count"
  check "$label: at least two volumes ($count)" test "${count:-0}" -ge 2
  local over
  over=$(fact over_boundary "$report")
  if [ "${over:-1}" != 0 ]; then
    grep "over_boundary=1" "$report" | sed "s/^/  /"
  fi
  check "$label: every volume at most the boundary $boundary (over: ${over:-?})" test "${over:-1}" = 0
  check "$label: every stream's payload equals the input's" test "$(fact payload_equal "$report")" = 1
  [ "$(fact payload_equal "$report")" = 1 ] || grep '^stream=.*payload_equal=0' "$report" | sed "s/^/  /"
  case $container in ts | ts188 | ts192)
    check "$label: every volume a whole number of packets" test "$(fact whole_packets "$report")" = 1 ;;
  esac
  check "$label: every volume read by ffprobe and decoded to the end" test "$(fact decode_failures "$report")" = 0
  local errors on_key with_video
  errors=$(fact decoder_error_lines "$report")
  on_key=$(fact volumes_on_key_frame "$report")
  with_video=$(fact volumes_with_video "$report")
  [ "${errors:-0}" -gt 0 ] && note "$label: $errors decoder error lines over $count volumes"
  [ "${on_key:-0}" != "${with_video:-0}" ] && note "$label: $on_key of $with_video volumes start on a key frame"
  local frames want
  frames=$(fact video_frames_output "$report")
  want=$(fact video_frames_input "$report")
  # A volume starts at a pack, not at a sequence header: the frames before
  # the first I-frame of a volume (at most a GOP; these inputs use -g 12)
  # and the frame a cut splits do not decode.
  local slack=$((12 * (${count:-1} - 1)))
  note "$label: $frames video frames in $count volumes, $want in the input; audio $(fact audio_frames_output "$report") of $(fact audio_frames_input "$report")"
  check "$label: video frames kept ($frames of $want)" test "${frames:-0}" -ge $((${want:-0} - slack)) -a "${frames:-0}" -le $((${want:-0} + slack))
  judge_gst "$label" "$report" 12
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

# How full a set's volumes are, as facts: the widest distance in bytes
# between two key frames of the input's first video stream (its first audio
# stream when it has none: every frame a key frame), how many volumes but
# the last end farther than that plus 512 KiB before the boundary, and the
# mean share of the boundary those volumes fill.
#   volume_fill INPUT FIRST-VOLUME BOUNDARY-BYTES
#   -> widest_gop=N short_volumes=N mean_fill=0.xxx
volume_fill() {
  local input=$1 first=$2 limit=$3 kind=v widest
  # Read whole: `grep -q` would end the pipe early, and under pipefail the
  # ffprobe it cut off would make a video input count as audio.
  [ -n "$(ffprobe -v error -select_streams v:0 -show_entries stream=index -of csv=p=0 "$input" </dev/null)" ] || kind=a
  widest=$(ffprobe -v error -select_streams "$kind:0" -show_entries packet=pos,flags -of csv=p=0 "$input" </dev/null |
    awk -F, '$2 ~ /K/ && $1 ~ /^[0-9]+$/ { if (seen && $1 - last > w) w = $1 - last; last = $1; seen = 1 } END { print w + 0 }')
  volume_files "$first" | while read -r v; do stat -c %s "$v"; done |
    awk -v limit="$limit" -v widest="$widest" '
      { size[NR] = $1 }
      END {
        short = 0; sum = 0
        for (i = 1; i < NR; i++) { sum += size[i] / limit; if (size[i] < limit - widest - 524288) short++ }
        printf "widest_gop=%d short_volumes=%d mean_fill=%.3f\n", widest, short, (NR > 1 ? sum / (NR - 1) : 0)
      }'
}
