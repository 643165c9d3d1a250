#!/usr/bin/env bash
# judge.sh CONTAINER INPUT FIRST-VOLUME BOUNDARY
#
# Judges a volume set against the stream it was written from and prints one
# fact a line, key=value:
#  - tavjudge's payload walk (CONTAINER ps, ts, ts192 or avi): the volumes,
#    each one's size against the boundary, every stream's payload over the
#    volumes against the input's;
#  - every volume decoded alone by ffmpeg: its decoder error lines (and how
#    many of them the input does not print itself), its video and audio
#    frames counted by ffprobe (against the input's), and whether its first
#    decoded video frame is a key frame;
#  - every volume decoded alone by GStreamer (readers.sh, TAVGSTDECODE): its
#    exit, its ERROR/CRITICAL lines, its WARNING lines the input does not
#    print itself, its video and audio frames (against the input's, decoded
#    by GStreamer too); a volume with video of which GStreamer decodes none
#    counts as a failure;
#  - with JUDGE_ANCHOR=1, the frames ffmpeg's segment muxer loses cutting
#    the same input into as many segments, by both readers, per cut beside
#    ours.
# Exits with tavjudge's status: 0 when the payload walk passes, 1 when not,
# 2 when it cannot judge. TAVJUDGE names the tavjudge program (possibly
# behind a runner); JUDGE_JOBS volumes are decoded at once (default 2).
set -uo pipefail
: "${TAVJUDGE:?TAVJUDGE names the tavjudge program}"
[ $# -eq 4 ] || { echo "usage: judge.sh ps|ts|ts192|avi INPUT FIRST-VOLUME BOUNDARY" >&2; exit 2; }
container=$1 input=$2 first=$3 boundary=$4

$TAVJUDGE "$container" "$input" "$first" "$boundary" | tr -d '\r'
status=${PIPESTATUS[0]}
[ "$status" -le 1 ] || exit "$status"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavjudge.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/readers.sh"

# Decoded frames by kind: "video N" and "audio M".
frames() { ffmpeg_frames "$1"; }

# One volume's facts, into $scratch/N.
judge_volume() {  # index file
  local index=$1 file=$2 out="$scratch/$1"
  ffmpeg -nostdin -v error -i "$file" -f null - 2>"$out.err" </dev/null
  local decoded=$?
  frames "$file" >"$out.frames" 2>/dev/null
  local probed=$?
  # The first decoded video frame, from the first seconds of the volume.
  ffprobe -v error -select_streams v:0 -read_intervals %+3 -show_frames \
    -show_entries frame=key_frame,pict_type -of default=nw=1 "$file" </dev/null 2>/dev/null |
    head -n 2 >"$out.first"
  local key pict
  key=$(sed -n 's/^key_frame=//p' "$out.first")
  pict=$(sed -n 's/^pict_type=//p' "$out.first")
  printf 'decode_volume=%s decode_exit=%s probe_exit=%s error_lines=%s video_frames=%s audio_frames=%s first_video_key_frame=%s first_video_pict_type=%s\n' \
    "$index" "$decoded" "$probed" "$(wc -l <"$out.err" | tr -d ' ')" \
    "$(awk '$1 == "video" { print $2 }' "$out.frames")" "$(awk '$1 == "audio" { print $2 }' "$out.frames")" \
    "${key:-none}" "${pict:-none}" >"$out"
  gst_decode "$file" "$out.gst"
}

count=0
jobs_running=0
while IFS= read -r file; do
  file=${file%$'\r'}
  count=$((count + 1))
  judge_volume "$count" "$file" &
  jobs_running=$((jobs_running + 1))
  if [ "$jobs_running" -ge "${JUDGE_JOBS:-2}" ]; then
    wait -n
    jobs_running=$((jobs_running - 1))
  fi
done < <($TAVJUDGE volumes "$first")
wait

errors=0 failures=0 video=0 audio=0 on_key=0 with_video=0
gst_failures=0 gst_errors=0 gst_warnings=0 gst_video=0 gst_audio=0
for ((i = 1; i <= count; i++)); do
  gst=$(cat "$scratch/$i.gst")
  line=$(cat "$scratch/$i")
  echo "$line"
  if [ "$gst" != gst_judge=absent ]; then
    echo "gst_decode_volume=$i $gst"
    gst_errors=$((gst_errors + $(line_fact gst_error_lines "$gst")))
    gst_video=$((gst_video + $(line_fact gst_video_frames "$gst")))
    gst_audio=$((gst_audio + $(line_fact gst_audio_frames "$gst")))
    # A volume with video of which GStreamer decodes no frame is not read.
    if [ "$(line_fact gst_exit "$gst")" != 0 ] ||
      { [ "$(line_fact video_frames "$line")" -gt 0 ] && [ "$(line_fact gst_video_frames "$gst")" = 0 ]; }; then
      gst_failures=$((gst_failures + 1))
    fi
  fi
  value() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$line"; }
  errors=$((errors + $(value error_lines)))
  [ "$(value decode_exit)" = 0 ] && [ "$(value probe_exit)" = 0 ] || failures=$((failures + 1))
  video=$((video + $(value video_frames)))
  audio=$((audio + $(value audio_frames)))
  case $(value first_video_key_frame) in
    1) on_key=$((on_key + 1)); with_video=$((with_video + 1)) ;;
    0) with_video=$((with_video + 1)) ;;
  esac
done
# The input's own readings, kept in JUDGE_CACHE (when set) for the next set
# written from the same file: one decode per input and reader.
cached() {  # name command...
  local name=$1; shift
  if [ -z "${JUDGE_CACHE:-}" ]; then
    "$@"
    return
  fi
  local key
  key=$(printf '%s %s' "$(readlink -f "$input")" "$(stat -c '%s %Y %i' "$input")" | md5sum | cut -c1-16)
  mkdir -p "$JUDGE_CACHE"
  if [ ! -e "$JUDGE_CACHE/$key.$name.done" ]; then
    "$@" || return
    cp "$scratch/input.$name" "$JUDGE_CACHE/$key.$name"
    [ -e "$scratch/input.$name.err" ] && cp "$scratch/input.$name.err" "$JUDGE_CACHE/$key.$name.err"
    touch "$JUDGE_CACHE/$key.$name.done"
    return
  fi
  cp "$JUDGE_CACHE/$key.$name" "$scratch/input.$name"
  [ -e "$JUDGE_CACHE/$key.$name.err" ] && cp "$JUDGE_CACHE/$key.$name.err" "$scratch/input.$name.err"
  return 0
}
input_frames() { frames "$input" >"$scratch/input.frames"; }
cached frames input_frames
# The input decoded whole: lines it prints itself (a multiplexer's own
# stamps, say) may show again in a volume. A volume's line counts as the
# input's when the input prints the same message, numbers and addresses
# aside.
# (Decoded only when a volume printed a line.)
: >"$scratch/input.err"
[ "$errors" -eq 0 ] || ffmpeg -nostdin -v error -i "$input" -f null - 2>"$scratch/input.err" </dev/null
normalized() { sed -E 's/0x[0-9a-fA-F]+//g; s/[0-9]+//g' "$@"; }
normalized "$scratch/input.err" | sort -u >"$scratch/input.kinds"
not_in_input=0
for ((i = 1; i <= count; i++)); do
  n=$(normalized "$scratch/$i.err" | grep -cvxFf "$scratch/input.kinds")
  not_in_input=$((not_in_input + n))
done
video_in=$(awk '$1 == "video" { print $2 }' "$scratch/input.frames")
audio_in=$(awk '$1 == "audio" { print $2 }' "$scratch/input.frames")
echo "decoder_error_lines=$errors"
echo "input_error_lines=$(wc -l <"$scratch/input.err" | tr -d ' ')"
echo "error_lines_not_in_input=$not_in_input"
echo "decode_failures=$failures"
echo "video_frames_input=$video_in video_frames_output=$video video_frames_lost=$((video_in - video))"
echo "audio_frames_input=$audio_in audio_frames_output=$audio audio_frames_lost=$((audio_in - audio))"
echo "volumes_with_video=$with_video"
echo "volumes_on_key_frame=$on_key"
cuts=$((count - 1))
echo "video_frames_lost_per_cut=$(per_cut $((video_in - video)) "$cuts")"

# GStreamer, against its own reading of the input.
if gst_reader_available; then
  cached gst gst_decode "$input" "$scratch/input.gst"
  gst_in=$(cat "$scratch/input.gst")
  grep '^WARNING' "$scratch/input.gst.err" | message_kinds | sort -u >"$scratch/input.gst.kinds"
  gst_new_warnings=0
  for ((i = 1; i <= count; i++)); do
    n=$(grep '^WARNING' "$scratch/$i.gst.err" | message_kinds | grep -cvxFf "$scratch/input.gst.kinds")
    gst_new_warnings=$((gst_new_warnings + n))
    [ "$n" -eq 0 ] || grep '^WARNING' "$scratch/$i.gst.err" | sed "s/^/gst_volume=$i /" | head -n 3
  done
  for ((i = 1; i <= count; i++)); do
    grep -v '^WARNING' "$scratch/$i.gst.err" | sed "s/^/gst_volume=$i /" | head -n 3
  done
  gst_video_in=$(line_fact gst_video_frames "$gst_in")
  gst_audio_in=$(line_fact gst_audio_frames "$gst_in")
  echo "gst_judge=present"
  echo "gst_input_exit=$(line_fact gst_exit "$gst_in")"
  echo "gst_decode_failures=$gst_failures"
  echo "gst_error_lines=$gst_errors"
  echo "gst_warning_lines_not_in_input=$gst_new_warnings"
  echo "gst_video_frames_input=$gst_video_in gst_video_frames_output=$gst_video gst_video_frames_lost=$((gst_video_in - gst_video))"
  echo "gst_audio_frames_input=$gst_audio_in gst_audio_frames_output=$gst_audio gst_audio_frames_lost=$((gst_audio_in - gst_audio))"
  echo "gst_video_frames_lost_per_cut=$(per_cut $((gst_video_in - gst_video)) "$cuts")"
else
  echo "gst_judge=absent"
fi
[ "${JUDGE_ANCHOR:-0}" = 1 ] && anchor_loss "$input" "$container" "$count" "$scratch/anchor"
exit "$status"
