# The readers the end-to-end judges ask, beside ffmpeg: GStreamer's decodebin
# over one file alone (tavgstdecode), and the bar to beat, ffmpeg's segment
# muxer cutting the same input into as many pieces. Sourced by judge.sh and
# ts_test.sh.
#
# TAVGSTDECODE names the GStreamer reader (tests/e2e/judge); without it the
# GStreamer facts say gst_judge=absent.

gst_reader_available() { [ -n "${TAVGSTDECODE:-}" ] && [ -x "${TAVGSTDECODE%% *}" ]; }

# One file decoded by GStreamer (of a transport stream, `program` alone when
# given): its facts line into OUT, its counted lines into OUT.err. A reader
# that crashes, hangs or prints nothing is a failure (gst_exit the signal's
# status, 124 for a hang).
gst_decode() {  # file out [program]
  local file=$1 out=$2 program=${3:-}
  if ! gst_reader_available; then
    echo "gst_judge=absent" >"$out"
    : >"$out.err"
    return 0
  fi
  # shellcheck disable=SC2086
  timeout 120 $TAVGSTDECODE "$file" $program >"$out.line" 2>"$out.err" </dev/null
  local status=$?
  if [ -s "$out.line" ]; then
    sed "s/gst_exit=[0-9]*/gst_exit=$status/" "$out.line" >"$out"
  else
    echo "gst_exit=$status gst_error_lines=1 gst_warning_lines=0 gst_video_frames=0 gst_audio_frames=0" >"$out"
    echo "ERROR the reader ended with status $status" >>"$out.err"
  fi
  rm -f "$out.line"
}

# A fact of a key=value line.
line_fact() {  # key line
  sed -n "s/.*\(^\| \)$1=\([^ ]*\).*/\2/p" <<<"$2" | head -n1
}

# Lines of a reader's messages by kind: numbers, addresses and file names
# aside, so that a volume's line counts as the input's when the input prints
# the same message.
message_kinds() {  # files...
  sed -E 's/0x[0-9a-fA-F]+//g; s/[0-9]+//g; s#/[^ ]*##g' "$@"
}

# Video and audio frames decoded by ffmpeg's ffprobe: "video N" and "audio M",
# each stream counted once (ffprobe lists a program's streams twice).
ffmpeg_frames() {  # file
  ffprobe -v error -count_frames -show_entries stream=index,codec_type,nb_read_frames -of csv=p=0 "$1" </dev/null |
    sort -u | awk -F, '$2 == "video" || $2 == "audio" { n[$2] += $3 } END { printf "video %d\naudio %d\n", n["video"], n["audio"] }'
}

# Frames lost per cut, with two decimals: lost / cuts.
per_cut() {  # lost cuts
  if [ "$2" -le 0 ]; then echo "-"; else awk -v l="$1" -v c="$2" 'BEGIN { printf "%.2f", l / c }'; fi
}

# ffmpeg's segment muxer over the same input, cut into `pieces` segments of
# equal duration at key frames (-c copy), each segment decoded alone by both
# readers. Prints one line: the segments, and the video frames each reader
# lost over all of them (against its own count of the input) and per cut.
# GStreamer reads each of the input's `programs` in turn; the segments hold
# them all in one program. Audio frames lost by each reader follow.
anchor_loss() {  # input container(ps|ts|ts192|avi) pieces scratch-dir [programs]
  local input=$1 container=$2 pieces=$3 dir=$4 programs=${5:-1} format ext
  case $container in
    ps) format=vob ext=mpg ;;
    ts | ts188) format=mpegts ext=ts ;;
    ts192) format=mpegts ext=m2ts ;;
    avi) format=avi ext=avi ;;
    *) format=mpegts ext=ts ;;
  esac
  mkdir -p "$dir"
  local duration
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$input" </dev/null)
  local length
  length=$(awk -v d="${duration:-0}" -v n="$pieces" 'BEGIN { printf "%.3f", (n > 0 ? d / n : d) }')
  local segment_options=()
  [ "$container" = ts192 ] && segment_options=(-segment_format_options mpegts_m2ts_mode=1)
  ffmpeg -nostdin -v error -y -i "$input" -map 0 -c copy -f segment -segment_format "$format" \
    "${segment_options[@]}" -segment_time "$length" -reset_timestamps 0 "$dir/seg%03d.$ext" 2>"$dir/segment.err" </dev/null
  local segments=0 ff_video=0 gst_video=0 ff_audio=0 gst_audio=0 s frames
  for s in "$dir"/seg*."$ext"; do
    [ -f "$s" ] || continue
    segments=$((segments + 1))
    frames=$(ffmpeg_frames "$s" 2>/dev/null)
    ff_video=$((ff_video + $(awk '$1 == "video" { print $2 }' <<<"$frames")))
    ff_audio=$((ff_audio + $(awk '$1 == "audio" { print $2 }' <<<"$frames")))
    gst_decode "$s" "$s.gst"
    gst_video=$((gst_video + $(line_fact gst_video_frames "$(cat "$s.gst")" | sed 's/^$/0/')))
    gst_audio=$((gst_audio + $(line_fact gst_audio_frames "$(cat "$s.gst")" | sed 's/^$/0/')))
  done
  local ff_in gst_in ff_audio_in gst_audio_in=0
  frames=$(ffmpeg_frames "$input" 2>/dev/null)
  ff_in=$(awk '$1 == "video" { print $2 }' <<<"$frames")
  ff_audio_in=$(awk '$1 == "audio" { print $2 }' <<<"$frames")
  if [ "$programs" = 1 ]; then
    gst_decode "$input" "$dir/input.gst"
    gst_in=$(line_fact gst_video_frames "$(cat "$dir/input.gst")")
    gst_audio_in=$(line_fact gst_audio_frames "$(cat "$dir/input.gst")")
  else
    local p
    gst_in=0
    for ((p = 1; p <= programs; p++)); do
      gst_decode "$input" "$dir/input.gst" "$p"
      gst_in=$((gst_in + $(line_fact gst_video_frames "$(cat "$dir/input.gst")" | sed 's/^$/0/')))
      gst_audio_in=$((gst_audio_in + $(line_fact gst_audio_frames "$(cat "$dir/input.gst")" | sed 's/^$/0/')))
    done
  fi
  local cuts=$((segments - 1))
  printf 'anchor_segments=%s anchor_video_frames_lost=%s anchor_video_frames_lost_per_cut=%s anchor_gst_video_frames_lost=%s anchor_gst_video_frames_lost_per_cut=%s anchor_audio_frames_lost=%s anchor_gst_audio_frames_lost=%s\n' \
    "$segments" "$((ff_in - ff_video))" "$(per_cut $((ff_in - ff_video)) "$cuts")" \
    "$((${gst_in:-0} - gst_video))" "$(per_cut $((${gst_in:-0} - gst_video)) "$cuts")" \
    "$((${ff_audio_in:-0} - ff_audio))" "$((${gst_audio_in:-0} - gst_audio))"
  rm -rf "$dir"
}
