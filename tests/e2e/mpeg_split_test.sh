#!/usr/bin/env bash
# MPEG program streams of every kind the writer meets, made by ffmpeg and
# GStreamer at test time, written at the smallest boundary from a file (and
# some from a pipe), every set judged by judge.sh: no volume over the
# boundary, every stream's payload equal to the input's, every volume
# decoded alone and starting on a key frame, video frames lost only to the
# cuts, every volume but the last ending within the input's widest GOP and
# 512 KiB of the boundary (the mean fill printed). The cases run at once; MPEG_JUDGE_BOUNDARY and MPEG_JUDGE_SECONDS
# make the same run larger (bench/mpeg_judge.sh).
#
# Exits 77 (skipped) when this build has no writer.
set -uo pipefail
. "$(dirname "$0")/e2e_lib.sh"

command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || { echo "ffmpeg and ffprobe are needed"; exit 77; }
if ! writer_available; then
  echo "this build has no writer: the writing cases are skipped"
  exit 77
fi

BOUNDARY=${MPEG_JUDGE_BOUNDARY:-11M}
LIMIT=$((${BOUNDARY%M} * 1024 * 1024))
SECONDS_OF=${MPEG_JUDGE_SECONDS:-30}
RATE=25

noise="testsrc2=size=352x288:rate=$RATE,$(noise_filter 30)"
sine() { echo "sine=frequency=$1:sample_rate=${2:-48000}"; }
cbr() { echo "-b:v $1 -minrate $1 -maxrate $1 -bufsize 1835k"; }

# Each input, by name, to standard output.
make_input() {  # name seconds
  local s=$2
  case $1 in
    vob-bframes-2mp2)
      ffmpeg -nostdin -v error -f lavfi -i "$noise" -f lavfi -i "$(sine 440)" -f lavfi -i "$(sine 660)" -t "$s" \
        -map 0:v -map 1:a -map 2:a -c:v mpeg2video -threads 1 $(cbr 7M) -g 15 -bf 2 -c:a mp2 -b:a 192k -f vob - ;;
    mpeg2-pts-only)
      # No B-frames: ffmpeg writes a PTS alone.
      ffmpeg -nostdin -v error -f lavfi -i "$noise" -f lavfi -i "$(sine 440)" -t "$s" \
        -c:v mpeg2video -threads 1 $(cbr 7M) -g 12 -bf 0 -c:a mp2 -b:a 192k -f vob - ;;
    mpeg1-system)
      ffmpeg -nostdin -v error -f lavfi -i "$noise" -f lavfi -i "$(sine 440 44100)" -t "$s" \
        -c:v mpeg1video -threads 1 $(cbr 7M) -g 12 -bf 2 -c:a mp2 -b:a 192k -f mpeg - ;;
    vcd)
      ffmpeg -nostdin -v error -f lavfi -i "$noise" -f lavfi -i "$(sine 440 44100)" -t "$s" \
        -c:v mpeg1video -threads 1 $(cbr 7M) -g 12 -bf 2 -c:a mp2 -b:a 224k -f vcd - ;;
    dvd-ac3)
      ffmpeg -nostdin -v error -f lavfi -i "$noise" -f lavfi -i "$(sine 440)" -t "$s" \
        -c:v mpeg2video -threads 1 $(cbr 7M) -g 12 -bf 2 -c:a ac3 -b:a 192k -f dvd - ;;
    h264-mp2)
      ffmpeg -nostdin -v error -f lavfi -i "$noise" -f lavfi -i "$(sine 440)" -t "$s" \
        -c:v libx264 -threads 1 -preset ultrafast -b:v 7M -g 25 -bf 0 -c:a mp2 -b:a 192k -f vob - ;;
    h264-bframes-mp2)
      ffmpeg -nostdin -v error -f lavfi -i "$noise" -f lavfi -i "$(sine 440)" -t "$s" \
        -c:v libx264 -threads 1 -preset superfast -b:v 7M -g 25 -bf 2 -c:a mp2 -b:a 192k -f vob - ;;
    hevc-mp2)
      # x265 writes its parameter sets once, at the start.
      ffmpeg -nostdin -v error -f lavfi -i "$noise" -f lavfi -i "$(sine 440)" -t "$s" \
        -c:v libx265 -preset ultrafast -x265-params log-level=none:pools=1:frame-threads=1:keyint=25 -b:v 7M -c:a mp2 -b:a 192k -f vob - ;;
    h264-intra-refresh)
      # Periodic intra refresh: an IDR at the start only, then a recovery
      # point SEI every 25 pictures.
      ffmpeg -nostdin -v error -f lavfi -i "$noise" -f lavfi -i "$(sine 440)" -t "$s" \
        -c:v libx264 -threads 1 -preset ultrafast -b:v 7M -g 25 -bf 0 -x264-params intra-refresh=1 -c:a mp2 -b:a 192k -f vob - ;;
    h264-open-gop)
      # Open GOPs: the I-pictures after the first are no IDR, and B-pictures
      # that lead them refer to the GOP before.
      ffmpeg -nostdin -v error -f lavfi -i "$noise" -f lavfi -i "$(sine 440)" -t "$s" \
        -c:v libx264 -threads 1 -preset superfast -b:v 7M -g 25 -bf 2 -x264-params open-gop=1 -c:a mp2 -b:a 192k -f vob - ;;
    audio-only)
      ffmpeg -nostdin -v error -f lavfi -i "$(sine 440)" -t "$((s * 20))" -c:a mp2 -b:a 384k -f mpeg - ;;
    gst-stamped)
      local ts="$WORK/gst-stamped.ts"
      ffmpeg -nostdin -v error -y -f lavfi -i "$noise" -f lavfi -i "$(sine 440)" -t "$s" \
        -c:v mpeg2video -threads 1 $(cbr 7M) -g 12 -c:a mp2 -b:a 192k -f mpegts "$ts"
      gst-launch-1.0 -q filesrc location="$ts" ! tsdemux name=d d. ! queue ! mpegvideoparse ! \
        mpegpsmux name=m ! fdsink fd=1 d. ! queue ! mpegaudioparse ! m. ;;
    gst-h264-sets-once)
      # H.264 from an MP4: h264parse gives the parameter sets once, at the start.
      local mp4="$WORK/gst-h264.mp4"
      ffmpeg -nostdin -v error -y -f lavfi -i "$noise" -f lavfi -i "$(sine 440)" -t "$s" \
        -c:v libx264 -threads 1 -preset ultrafast -b:v 7M -g 25 -bf 0 -c:a mp2 -b:a 192k -f mp4 "$mp4"
      gst-launch-1.0 -q filesrc location="$mp4" ! qtdemux name=d d.video_0 ! queue ! h264parse ! \
        mpegpsmux name=m ! fdsink fd=1 d.audio_0 ! queue ! mpegaudioparse ! m. ;;
    gst-h264-big-packs)
      # 720p at 24 Mbit/s: mpegpsmux writes packs of about 30 packets and
      # several pictures each, farther apart than the staging ring holds.
      local mp4="$WORK/gst-h264-720p.mp4"
      ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=$RATE,$(noise_filter 30)" \
        -f lavfi -i "$(sine 440)" -t "$((s * 2 / 5))" -c:v libx264 -threads 1 -preset ultrafast -b:v 24M -maxrate 24M \
        -bufsize 8M -g 25 -bf 0 -c:a mp2 -b:a 192k -f mp4 "$mp4"
      gst-launch-1.0 -q filesrc location="$mp4" ! qtdemux name=d d.video_0 ! queue ! h264parse ! \
        mpegpsmux name=m ! fdsink fd=1 d.audio_0 ! queue ! mpegaudioparse ! m. ;;
    gst-unstamped)
      local es="$WORK/gst-unstamped.m2v"
      ffmpeg -nostdin -v error -y -f lavfi -i "$noise" -t "$s" -c:v mpeg2video -threads 1 $(cbr 7M) -g 12 -f mpeg2video "$es"
      gst-launch-1.0 -q filesrc location="$es" ! mpegvideoparse ! mpegpsmux ! fdsink fd=1 ;;
  esac
}

CASES=(vob-bframes-2mp2 mpeg2-pts-only mpeg1-system vcd dvd-ac3 h264-mp2 h264-bframes-mp2 hevc-mp2 h264-intra-refresh
  h264-open-gop audio-only)
command -v gst-launch-1.0 >/dev/null && CASES+=(gst-stamped gst-unstamped gst-h264-sets-once gst-h264-big-packs)
# From a pipe as well: ffmpeg writes straight into tavwrite.
PIPED=(vob-bframes-2mp2 h264-bframes-mp2 audio-only)

# One case: the input made, written, judged; its report in $WORK/NAME.report.
run_case() {  # name piped(0|1)
  local name=$1 piped=$2 dir="$WORK/$1-$2"
  mkdir -p "$dir"
  make_input "$name" "$SECONDS_OF" >"$dir/in.mpg" 2>"$dir/make.txt"
  if [ "$piped" = 1 ]; then
    make_input "$name" "$SECONDS_OF" 2>/dev/null | $TAVWRITE write - -o "$dir/out.mpg" --boundary "$BOUNDARY" --quiet >/dev/null 2>"$dir/err.txt"
    echo "write_exit=${PIPESTATUS[1]}" >"$dir/report"
  else
    $TAVWRITE write "$dir/in.mpg" -o "$dir/out.mpg" --boundary "$BOUNDARY" --quiet >/dev/null 2>"$dir/err.txt"
    echo "write_exit=$?" >"$dir/report"
  fi
  echo "warning_lines=$(warning_lines "$dir/err.txt")" >>"$dir/report"
  JUDGE_JOBS=1 bash "$JUDGE" ps "$dir/in.mpg" "$dir/out.mpg" "$BOUNDARY" >>"$dir/report" 2>&1
  volume_fill "$dir/in.mpg" "$dir/out.mpg" "$LIMIT" >>"$dir/report"
  # Each later volume's first time stamp against its first clock reference:
  # the multiplexer's own lead, never the stream's time before the cut.
  $TAVWRITE volumes "$dir/out.mpg" 2>/dev/null | tr -d '\r' |
    awk '$5 == "scr" && $7 == "pts" && NR > 1 { lead = $8 - $6; if (lead > most) most = lead }
         END { printf "largest_stamp_lead=%.3f\n", most + 0 }' >>"$dir/report"
}

jobs_running=0
for name in "${CASES[@]}"; do
  for piped in 0 1; do
    [ "$piped" = 1 ] && [[ ! " ${PIPED[*]} " = *" $name "* ]] && continue
    run_case "$name" "$piped" &
    jobs_running=$((jobs_running + 1))
    if [ "$jobs_running" -ge "${MPEG_JUDGE_JOBS:-4}" ]; then
      wait -n
      jobs_running=$((jobs_running - 1))
    fi
  done
done
wait

for name in "${CASES[@]}"; do
  for piped in 0 1; do
    [ "$piped" = 1 ] && [[ ! " ${PIPED[*]} " = *" $name "* ]] && continue
    report="$WORK/$name-$piped/report"
    label="$name$([ "$piped" = 1 ] && echo ' (pipe)')"
    printf '%s: %s\n' "$label" "$(grep -v '^decode_volume\|^gst_decode_volume\|^stream=\|^volume=\|^gst_volume=' "$report" | tr '\n' ' ')"
    check "$label: written" test "$(fact write_exit "$report")" = 0
    check "$label: no warning line ($(fact warning_lines "$report"))" test "$(fact warning_lines "$report")" = 0
    volumes=$(fact volumes "$report")
    check "$label: split (${volumes:-no} volumes)" test "${volumes:-0}" -ge 2
    check "$label: no volume over $BOUNDARY" test "$(fact over_boundary "$report")" = 0
    fill_what="$label: every volume but the last within the widest GOP ($(fact widest_gop "$report") bytes) and 512 KiB of the boundary (mean fill $(fact mean_fill "$report"))"
    check "$fill_what" test "$(fact short_volumes "$report")" = 0
    check "$label: every stream's payload equals the input's" test "$(fact payload_equal "$report")" = 1
    check "$label: every volume decoded to the end" test "$(fact decode_failures "$report")" = 0
    # A recovery point is no key frame to ffprobe (only the first volume's
    # IDR is): there the loss bound and the error lines below judge the cut.
    if [ "$name" != h264-intra-refresh ]; then
      check "$label: every volume starts on a key frame ($(fact volumes_on_key_frame "$report") of $(fact volumes_with_video "$report"))" \
        test "$(fact volumes_on_key_frame "$report")" = "$(fact volumes_with_video "$report")"
    fi
    cuts=$((${volumes:-1} - 1))
    lost=$(fact video_frames_lost "$report")
    # Only the leading B-pictures of an open GOP (two with -bf 2) may be lost;
    # H.264 from x264 starts every volume at an IDR picture: none; with intra
    # refresh a volume starts at a recovery point, and the pictures before
    # the refresh is complete (up to 25) are the loss.
    case $name in
      h264-intra-refresh) leading=25 ;;
      h264-open-gop) leading=2 ;;
      h264-* | hevc-* | gst-h264-*) leading=0 ;;
      *) leading=2 ;;
    esac
    check "$label: later volumes' stamps start within a second of their clock ($(fact largest_stamp_lead "$report") s)" \
      awk -v lead="$(fact largest_stamp_lead "$report")" 'BEGIN { exit !(lead != "" && lead < 1.0) }' 
    check "$label: video frames lost only to open GOPs ($lost over $cuts cuts)" test "${lost:-99}" -le $((leading * cuts))
    # Packets that straddle a cut are split: every frame stays whole on one
    # side of it.
    check "$label: no audio frame lost ($(fact audio_frames_lost "$report"))" test "$(fact audio_frames_lost "$report")" = 0
    # No error line the input does not print itself (DVD: ffmpeg's own AC-3
    # stamps repeat a DTS now and then, in the input as in the volumes).
    # Open GOPs: the leading B-pictures of a later volume refer to the GOP
    # before; ffmpeg says so once per volume, with its repeat notice when
    # the line comes again (as it does for ffmpeg's own segments cut there),
    # and drops them.
    own=0
    [ "$name" = h264-open-gop ] && own=$((2 * cuts))
    check "$label: no decoder error line of its own ($(fact error_lines_not_in_input "$report"); $(fact decoder_error_lines "$report") in all, the input $(fact input_error_lines "$report"))" \
      test "$(fact error_lines_not_in_input "$report")" -le "$own" -a "$(fact decoder_error_lines "$report")" -le "$(($(fact input_error_lines "$report") + own))"
    judge_gst "$label" "$report" "$leading"
    # GStreamer decodes every later volume as fully as ffmpeg does: it drops
    # at a volume's start only what ffmpeg drops too (a readers' start taken
    # from a pack further on shows here first).
    if [ "$(fact gst_judge "$report")" = present ] && [ "$(fact gst_input_exit "$report")" = 0 ]; then
      fewer=$(awk '
        function value(key,   i) { for (i = 2; i <= NF; i++) if (index($i, key "=") == 1) return substr($i, length(key) + 2) + 0 }
        /^decode_volume=/ { split($1, v, "="); ff[v[2]] = value("video_frames") }
        /^gst_decode_volume=/ { split($1, v, "="); gs[v[2]] = value("gst_video_frames") }
        END { n = 0; for (i in ff) if (i > 1 && (i in gs) && gs[i] < ff[i]) n++; print n }' "$report")
      judged "$label" "GStreamer video frames lost at no later volume's start beyond ffmpeg's ($fewer volumes with fewer frames)" \
        test "$fewer" = 0
    fi
    [ "${JUDGE_ANCHOR:-0}" = 1 ] && printf '%s: ours %s (GStreamer %s) video frames lost a cut; ffmpeg segment muxer %s (GStreamer %s)\n' \
      "$label" "$(fact video_frames_lost_per_cut "$report")" "$(fact gst_video_frames_lost_per_cut "$report")" \
      "$(fact anchor_video_frames_lost_per_cut "$report")" "$(fact anchor_gst_video_frames_lost_per_cut "$report")"
  done
done
finish
