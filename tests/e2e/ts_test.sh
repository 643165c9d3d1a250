#!/usr/bin/env bash
# Transport streams and elementary streams as a user writes them, at the
# smallest boundary, from a file and from a pipe: ffmpeg's MPEG-2 + MP2,
# H.264 + AAC and HEVC + AAC transport streams, an M2TS of H.264 + AC-3,
# GStreamer's muxer fed H.264 whose parameter sets come only at the start,
# two programs in one stream, x264 with intra refresh (TS and ES) and with
# open GOPs, x265 with open GOPs (CRA and RASL pictures, TS and ES), and
# MPEG-2 video, H.264, MP2 and AC-3 elementary streams.
# Every volume: under the boundary, a whole number of packets, decoded
# alone by ffmpeg without an error line and by GStreamer (every program)
# without an ERROR, CRITICAL or a warning the input does not print, its
# first video frame a key frame; the frames of all volumes, by either
# reader, those of the input but for the leading pictures of open GOPs at
# the cuts; each stream's payload over the volumes equal to the input's
# (tavjudge's walk of every PID; es_payload for elementary streams); every
# volume but the last ending within the input's widest GOP and 512 KiB of
# the boundary (the mean fill printed). With
# TS_E2E_ANCHOR=1 the frames lost a cut are printed beside those of ffmpeg's
# segment muxer on the same input, and may be no more (video and audio
# frames, by either reader). One case writes onto
# a FAT32 image. Cases run side by side; TS_E2E_ONLY picks some by label.
set -uo pipefail
. "$(dirname "$0")/e2e_lib.sh"
: "${ES_PAYLOAD:?ES_PAYLOAD names the judge of elementary stream sets}"

command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || { echo "ffmpeg and ffprobe are needed"; exit 77; }
if ! writer_available; then
  echo "this build has no writer: the writing cases are skipped"
  exit 77
fi

# bench/ts_matrix.sh runs the same cases at 100M with inputs ten times as long.
BOUNDARY=${TS_E2E_BOUNDARY:-11M}
LIMIT=$((${BOUNDARY%M} * 1024 * 1024))
SCALE=${TS_E2E_SCALE:-1}
PARALLEL=${TS_E2E_PARALLEL:-3}
SRC="testsrc2=size=640x360:rate=25,$(noise_filter 12)"
TONE="sine=frequency=440:sample_rate=48000"

x264() { ffmpeg -nostdin -v error -y -f lavfi -i "$SRC" -f lavfi -i "$TONE" -t $(($1 * SCALE)) -c:v libx264 -threads 1 -preset veryfast \
  -b:v 8M -maxrate 8M -bufsize 4M -g 50 -bf 2 "${@:2}"; }

# Inputs: name, then how it is made into "$1".
make_input() {  # name file
  local f=$2
  case $1 in
    ts-mpeg2) ffmpeg -nostdin -v error -y -f lavfi -i "$SRC" -f lavfi -i "$TONE" -t $((12 * SCALE)) -c:v mpeg2video -threads 1 -b:v 8M \
                -minrate 8M -maxrate 8M -bufsize 1835k -g 12 -bf 2 -c:a mp2 -b:a 192k -f mpegts "$f" ;;
    ts-h264) x264 12 -c:a aac -f mpegts "$f" ;;
    ts-hevc) ffmpeg -nostdin -v error -y -f lavfi -i "$SRC" -f lavfi -i "$TONE" -t $((10 * SCALE)) -c:v libx265 -preset ultrafast \
               -x265-params log-level=none:pools=1:frame-threads=1:keyint=50:open-gop=1:vbv-maxrate=9000:vbv-bufsize=4000 -b:v 9M -c:a aac -f mpegts "$f" ;;
    # Open GOPs (x265's default, named): CRA pictures with RASL pictures
    # behind them, which a volume that starts at the CRA loses.
    es-hevc-open-gop) ffmpeg -nostdin -v error -y -f lavfi -i "$SRC" -t $((10 * SCALE)) -c:v libx265 -preset ultrafast \
               -x265-params log-level=none:pools=1:frame-threads=1:keyint=50:open-gop=1:vbv-maxrate=9000:vbv-bufsize=4000 -b:v 11M -f hevc "$f" ;;
    m2ts-h264) x264 12 -c:a ac3 -b:a 384k -f mpegts -mpegts_m2ts_mode 1 "$f" ;;
    gst-h264)
      # An MP4 keeps SPS and PPS in its header only; h264parse puts them
      # once at the start of the byte stream and does not repeat them.
      x264 12 -c:a aac -bsf:v "filter_units=remove_types=7|8" -f mp4 "$f.mp4"
      gst-launch-1.0 -q filesrc location="$f.mp4" ! qtdemux name=d d.video_0 ! queue ! h264parse config-interval=0 ! \
        mpegtsmux name=m ! filesink location="$f" d.audio_0 ! queue ! aacparse ! m.
      rm -f "$f.mp4" ;;
    ts-intra-refresh) x264 12 -intra-refresh 1 -c:a aac -f mpegts "$f" ;;
    es-intra-refresh) x264 12 -intra-refresh 1 -an -f h264 "$f" ;;
    ts-open-gop) x264 12 -x264-params open-gop=1 -c:a aac -f mpegts "$f" ;;
    ts-two-programs)
      # MPEG-2 + MP2 and H.264 + AAC, each GOP 12 frames long; the H.264
      # without B-frames, so that its key frames follow the MPEG-2 ones.
      ffmpeg -nostdin -v error -y -f lavfi -i "$SRC" -f lavfi -i "$TONE" -f lavfi -i "testsrc2=size=352x288:rate=25,$(noise_filter 12)" \
        -f lavfi -i "sine=frequency=660:sample_rate=48000" -t $((12 * SCALE)) -map 0:v -map 1:a -map 2:v -map 3:a \
        -threads 1 -c:v:0 mpeg2video -b:v:0 6M -bf:v:0 2 -c:v:1 libx264 -preset veryfast -b:v:1 4M -bf:v:1 0 -g 12 -sc_threshold 0 \
        -c:a:0 mp2 -b:a:0 192k -c:a:1 aac -program title=one:st=0:st=1 -program title=two:st=2:st=3 -f mpegts "$f" ;;
    es-mpeg2) ffmpeg -nostdin -v error -y -f lavfi -i "$SRC" -t $((12 * SCALE)) -c:v mpeg2video -threads 1 -b:v 8M -minrate 8M -maxrate 8M \
                -bufsize 1835k -g 12 -bf 2 -f mpeg2video "$f" ;;
    es-h264)
      # Parameter sets only at the start: the first access unit's, then a
      # stream without any.
      x264 12 -an -f h264 "$f.full"
      ffmpeg -nostdin -v error -y -i "$f.full" -c copy -bsf:v "filter_units=pass_types=7|8" -frames:v 1 -f h264 "$f.sets"
      ffmpeg -nostdin -v error -y -i "$f.full" -c copy -bsf:v "filter_units=remove_types=7|8" -f h264 "$f.rest"
      cat "$f.sets" "$f.rest" >"$f"
      rm -f "$f.full" "$f.sets" "$f.rest" ;;
    es-mp2) ffmpeg -nostdin -v error -y -f lavfi -i "$TONE" -t $((560 * SCALE)) -c:a mp2 -b:a 192k -f mp2 "$f" ;;
    es-ac3) ffmpeg -nostdin -v error -y -f lavfi -i "$TONE" -ac 6 -t $((240 * SCALE)) -c:a ac3 -b:a 448k -f ac3 "$f" ;;
  esac
}

# Frames of every stream of a kind, each stream counted once (ffprobe lists
# a program's streams twice).
frames_of() {  # file v|a
  ffprobe -v error -count_frames -select_streams "$2" -show_entries stream=index,nb_read_frames -of csv=p=0 "$1" </dev/null 2>/dev/null |
    sort -u | awk -F, '{ n += $2 } END { print n + 0 }'
}

# GStreamer's reading of every program ($programs of run_case): one facts
# line summing the programs' frames and lines, their messages together.
gst_decode_programs() {  # file out
  if [ "$programs" = 1 ]; then
    gst_decode "$1" "$2"
    return
  fi
  local p line exit=0 errors=0 warnings=0 video=0 audio=0
  : >"$2.err"
  for ((p = 1; p <= programs; p++)); do
    gst_decode "$1" "$2.$p" "$p"
    line=$(cat "$2.$p")
    [ "$line" = gst_judge=absent ] && { echo "$line" >"$2"; return; }
    [ "$(line_fact gst_exit "$line")" = 0 ] || exit=$(line_fact gst_exit "$line")
    errors=$((errors + $(line_fact gst_error_lines "$line")))
    warnings=$((warnings + $(line_fact gst_warning_lines "$line")))
    video=$((video + $(line_fact gst_video_frames "$line")))
    audio=$((audio + $(line_fact gst_audio_frames "$line")))
    cat "$2.$p.err" >>"$2.err"
  done
  echo "gst_exit=$exit gst_error_lines=$errors gst_warning_lines=$warnings gst_video_frames=$video gst_audio_frames=$audio" >"$2"
}

# One case; its verdicts go to "$WORK/$label.out" as "ok ..."/"FAIL ..."/"note ...".
run_case() {  # label input-name extension source(file|pipe) kind(ts|video|audio) leading-pictures-per-cut [output-dir]
  local label=$1 name=$2 ext=$3 source=$4 kind=$5 leading=$6 target=${7:-}
  local dir="$WORK/$label" out="$WORK/$label.out"
  mkdir -p "$dir"
  : >"$out"
  local input="$dir/in.$ext"
  make_input "$name" "$input"
  if [ ! -s "$input" ]; then echo "FAIL $label: no input made" >>"$out"; return; fi
  local rec="${target:-$dir}/rec.$ext"
  if [ "$source" = pipe ]; then
    cat "$input" | $TAVWRITE write - -o "$rec" --boundary "$BOUNDARY" --quiet >/dev/null 2>"$dir/err.txt"
  else
    $TAVWRITE write "$input" -o "$rec" --boundary "$BOUNDARY" --quiet >/dev/null 2>"$dir/err.txt"
  fi
  local status=$?
  if [ $status -ne 0 ]; then echo "FAIL $label: write failed ($status): $(head -n1 "$dir/err.txt")" >>"$out"; return; fi
  if [ "$(warning_lines "$dir/err.txt")" = 0 ]; then echo "ok   $label: no warning line" >>"$out"
  else echo "FAIL $label: warning lines: $(grep warning: "$dir/err.txt" | head -n2)" >>"$out"; fi

  local volumes=() v
  while read -r v; do volumes+=("$v"); done < <(volume_files "$rec")
  local count=${#volumes[@]} over=0 partial=0 errors=0 unkeyed=0 frames=0 gop_lines=0 gst_gop_lines=0
  local recovery_lines=0 gst_recovery_lines=0
  # Every program decoded: ffmpeg maps every stream, GStreamer reads each
  # program in turn.
  local programs=1 map=()
  [ "$name" = ts-two-programs ] && programs=2 map=(-map 0)
  # GStreamer reads the input first: its own warnings do not count against
  # a volume.
  local gst_failures=0 gst_errors=0 gst_warnings=0 gst_frames=0 gst_key=gst_video_frames gst_audio=0 audio=0
  [ "$kind" = audio ] && gst_key=gst_audio_frames
  gst_decode_programs "$input" "$dir/input.gst"
  grep '^WARNING' "$dir/input.gst.err" | message_kinds | sort -u >"$dir/input.gst.kinds"
  local packet=188
  [ "$name" = m2ts-h264 ] && packet=192
  local stream=v
  [ "$kind" = audio ] && stream=a
  for v in "${volumes[@]}"; do
    local size
    size=$(stat -c %s "$v")
    [ "$size" -gt "$LIMIT" ] && over=$((over + 1))
    [ "$kind" = ts ] && [ $((size % packet)) -ne 0 ] && partial=$((partial + 1))
    ffmpeg -nostdin -v error -i "$v" "${map[@]}" -f null - >/dev/null 2>"$v.decode"
    local lines
    lines=$(wc -l <"$v.decode")
    errors=$((errors + lines))
    gop_lines=$((gop_lines + $(grep -cE 'mmco: unref short failure|Last message repeated' "$v.decode")))
    # A volume that begins at a recovery point: the decoder's lines before
    # the refresh is complete (the first `leading` pictures out) are the
    # stream's; none may come after.
    if [[ $name == *-intra-refresh ]]; then
      ffmpeg -nostdin -threads 1 -loglevel level+info -i "$v" "${map[@]}" -vf showinfo -f null - 2>&1 >/dev/null |
        awk -v r="$leading" '/Parsed_showinfo/ && / n: *[0-9]+ / { shown++; next }
          /\[error\]/ && shown < r { sub(/^.*\[error\] /, ""); sub(/^\[[^]]*\] /, ""); print }' >"$v.early"
      recovery_lines=$((recovery_lines + $(wc -l <"$v.early")))
    fi
    [ "$lines" -gt 0 ] && echo "note $label $(basename "$v"): $(head -n1 "$v.decode")" >>"$out"
    if [ "$kind" != audio ]; then
      local key
      key=$(ffprobe -v error -select_streams v:0 -show_entries frame=key_frame -read_intervals "%+#1" -of csv=p=0 "$v" </dev/null |
        head -n1 | tr -dc '0-9')
      [ "$key" = 1 ] || unkeyed=$((unkeyed + 1))
    fi
    frames=$((frames + $(frames_of "$v" "$stream")))
    [ "${TS_E2E_ANCHOR:-0}" = 1 ] && [ "$kind" = ts ] && audio=$((audio + $(frames_of "$v" a)))
    gst_decode_programs "$v" "$v.gst"
    local gst
    gst=$(cat "$v.gst")
    if [ "$gst" != gst_judge=absent ]; then
      local n
      n=$(line_fact "$gst_key" "$gst")
      gst_frames=$((gst_frames + n))
      gst_audio=$((gst_audio + $(line_fact gst_audio_frames "$gst")))
      gst_errors=$((gst_errors + $(line_fact gst_error_lines "$gst")))
      gst_gop_lines=$((gst_gop_lines + $(grep -E '^(ERROR|CRITICAL)' "$v.gst.err" | grep -c 'mmco: unref short failure')))
      # GStreamer's decoder is the same library: its lines that ffmpeg
      # printed before the refresh was complete are the stream's too.
      if [ -f "$v.early" ]; then
        local early_gst
        early_gst=$(grep '^ERROR libav :0:: ' "$v.gst.err" | sed 's/^ERROR libav :0:: //' | grep -cxFf "$v.early")
        gst_recovery_lines=$((gst_recovery_lines + (early_gst < $(wc -l <"$v.early") ? early_gst : $(wc -l <"$v.early"))))
      fi
      [ "$(line_fact gst_exit "$gst")" = 0 ] && [ "$n" -gt 0 ] || gst_failures=$((gst_failures + 1))
      n=$(grep '^WARNING' "$v.gst.err" | message_kinds | grep -cvxFf "$dir/input.gst.kinds")
      gst_warnings=$((gst_warnings + n))
      grep -v 'basesrc' "$v.gst.err" | head -n 1 | sed "s/^/note $label $(basename "$v") GStreamer: /" >>"$out"
    fi
  done
  local want lost
  want=$(frames_of "$input" "$stream")
  lost=$((want - frames))
  verdict() { if [ "$2" = yes ]; then echo "ok   $label: $1" >>"$out"; else echo "FAIL $label: $1" >>"$out"; fi; }
  # A verdict that KNOWN_FAILING (e2e_lib.sh) may expect to fail.
  judged_verdict() {
    local entry
    for entry in "${KNOWN_FAILING[@]}"; do
      local l=${entry%%|*} rest=${entry#*|}
      # shellcheck disable=SC2053
      if [[ $label == $l && $1 == ${rest%%|*} ]]; then
        if [ "$2" = yes ]; then
          echo "ok   $label: $1" >>"$out"
          echo "note now holds, drop its expected failure: $label: $1" >>"$out"
        else
          echo "KNOWN $label: $1 (${rest#*|})" >>"$out"
        fi
        return
      fi
    done
    verdict "$1" "$2"
  }
  yes_if() { if "$@"; then echo yes; else echo no; fi; }
  verdict "$count volumes (at least 2)" "$(yes_if test "$count" -ge 2)"
  verdict "$over volumes over the boundary" "$(yes_if test "$over" -eq 0)"
  [ "$kind" = ts ] && verdict "$partial volumes end inside a packet" "$(yes_if test "$partial" -eq 0)"
  # Open GOPs: the leading pictures of a later volume refer to the GOP
  # before, and each reader says so for the cut: ffmpeg one line and its
  # repeat notice, GStreamer two ERROR lines, as on ffmpeg's own segment
  # cut at the same picture. Those lines, and no more, are allowed a cut.
  local own=0 gst_own=0
  local whose="the open GOPs' at the cuts"
  if [ "$name" = ts-open-gop ]; then
    own=$((gop_lines < 2 * (count - 1) ? gop_lines : 2 * (count - 1)))
    gst_own=$((gst_gop_lines < 2 * (count - 1) ? gst_gop_lines : 2 * (count - 1)))
  elif [[ $name == *-intra-refresh ]]; then
    own=$recovery_lines gst_own=$gst_recovery_lines
    whose="before the refresh was complete"
  fi
  judged_verdict "$errors decoder error lines ($own of them $whose)" "$(yes_if test "$errors" -le "$own")"
  # A recovery point is no key frame to ffprobe (only the first volume's
  # IDR is): there the loss bound and the error lines judge the cut.
  case $name in
    *-intra-refresh) ;;
    *) [ "$kind" != audio ] && judged_verdict "$unkeyed volumes start without a key frame" "$(yes_if test "$unkeyed" -eq 0)" ;;
  esac
  judged_verdict "$frames of $want frames decoded ($lost lost, at most $leading a cut allowed)" \
    "$(yes_if test "$lost" -ge 0 -a "$lost" -le $((leading * (count - 1))))"
  if [ "$kind" = ts ]; then
    local container=ts
    [ "$packet" = 192 ] && container=ts192
    $TAVJUDGE "$container" "$input" "$rec" "$LIMIT" | tr -d '\r' >"$dir/judge.txt"
    verdict "tavjudge: payload of every PID equal ($(grep -c '^stream=' "$dir/judge.txt") PIDs), whole packets" \
      "$(yes_if grep -qx 'verdict=pass' "$dir/judge.txt")"
    grep -v 'payload_equal=1' "$dir/judge.txt" | grep '^stream=' | sed "s/^/note $label: /" >>"$out"
  else
    local said
    said=$("$ES_PAYLOAD" "$input" "${volumes[@]}")
    verdict "the volumes hold the input's bytes: $said" "$(yes_if test "$said" = equal)"
  fi
  local fill
  fill=$(volume_fill "$input" "$rec" "$LIMIT")
  verdict "every volume but the last within the widest GOP and 512 KiB of the boundary: $fill" \
    "$(yes_if test "$(sed 's/.*short_volumes=\([0-9]*\).*/\1/' <<<"$fill")" = 0)"
  local gst_input
  gst_input=$(cat "$dir/input.gst")
  if [ "$gst_input" = gst_judge=absent ]; then
    echo "note $label: no GStreamer reader in this build (tavgstdecode): judged by ffmpeg alone" >>"$out"
  else
    local gst_want gst_lost
    gst_want=$(line_fact "$gst_key" "$gst_input")
    gst_lost=$((gst_want - gst_frames))
    judged_verdict "every volume decoded alone by GStreamer ($gst_failures failures)" "$(yes_if test "$gst_failures" -eq 0)"
    judged_verdict "$gst_errors GStreamer ERROR or CRITICAL lines ($gst_own of them $whose)" \
      "$(yes_if test "$gst_errors" -le "$gst_own")"
    judged_verdict "$gst_warnings GStreamer warnings the input does not print" "$(yes_if test "$gst_warnings" -eq 0)"
    judged_verdict "GStreamer: $gst_frames of $gst_want frames decoded ($gst_lost lost, $(per_cut "$gst_lost" $((count - 1))) a cut)" \
      "$(yes_if test "$gst_lost" -ge 0 -a "$gst_lost" -le $((leading * (count - 1))))"
  fi
  if [ "${TS_E2E_ANCHOR:-0}" = 1 ] && [ "$kind" = ts ]; then
    local anchor container=ts
    [ "$packet" = 192 ] && container=ts192
    anchor=$(anchor_loss "$input" "$container" "$count" "$dir/anchor" "$programs")
    # Ours no worse than the anchor's, by either reader.
    local anchor_lost anchor_gst_lost
    anchor_lost=$(line_fact anchor_video_frames_lost "$anchor")
    anchor_gst_lost=$(line_fact anchor_gst_video_frames_lost "$anchor")
    judged_verdict "no more frames lost than ffmpeg's segment muxer ($lost against ${anchor_lost:-?}; GStreamer ${gst_lost:-?} against ${anchor_gst_lost:-?})" \
      "$(yes_if test "$lost" -le "${anchor_lost:--1}" -a "${gst_lost:-0}" -le "${anchor_gst_lost:--1}")"
    # Audio frames too: those a reader drops at our volumes' heads.
    local audio_lost gst_audio_lost anchor_audio_lost anchor_gst_audio_lost
    audio_lost=$(($(frames_of "$input" a) - audio))
    gst_audio_lost=$(($(line_fact gst_audio_frames "$(cat "$dir/input.gst")" | sed 's/^$/0/') - gst_audio))
    anchor_audio_lost=$(line_fact anchor_audio_frames_lost "$anchor")
    anchor_gst_audio_lost=$(line_fact anchor_gst_audio_frames_lost "$anchor")
    judged_verdict "no more audio frames lost than ffmpeg's segment muxer ($audio_lost against ${anchor_audio_lost:-?}; GStreamer $gst_audio_lost against ${anchor_gst_audio_lost:-?})" \
      "$(yes_if test "$audio_lost" -le "${anchor_audio_lost:--1}" -a "$gst_audio_lost" -le "${anchor_gst_audio_lost:--1}")"
    echo "note $label: frames lost a cut: ours $(per_cut "$lost" $((count - 1))) (GStreamer $(per_cut "${gst_lost:-0}" $((count - 1)))), ffmpeg's segment muxer $(line_fact anchor_video_frames_lost_per_cut "$anchor") (GStreamer $(line_fact anchor_gst_video_frames_lost_per_cut "$anchor")) over $(line_fact anchor_segments "$anchor") segments" >>"$out"
  fi
  if [ "$kind" = ts ]; then
    verdict "volumes shows each volume's PCR" "$(yes_if test "$($TAVWRITE volumes "$rec" | grep -c ' pcr ')" -eq "$count")"
  fi
  rm -f "$input" "${volumes[@]}"
}

# label input extension source kind leading-pictures-per-cut
CASES=(
  "ts-mpeg2-file ts-mpeg2 ts file ts 2"
  "ts-h264-pipe ts-h264 ts pipe ts 0"
  "m2ts-h264-ac3-file m2ts-h264 m2ts file ts 0"
  "m2ts-h264-ac3-pipe m2ts-h264 m2ts pipe ts 0"
  "gst-h264-file gst-h264 ts file ts 0"
  "es-mpeg2-file es-mpeg2 m2v file video 2"
  "es-h264-pipe es-h264 h264 pipe video 0"
  "es-mp2-pipe es-mp2 mp2 pipe audio 0"
  "es-ac3-file es-ac3 ac3 file audio 0"
  "ts-two-programs-file ts-two-programs ts file ts 2"
  # Intra refresh and open GOPs: the first picture is the only IDR; a volume
  # may start at a recovery point, losing the pictures before recovery (at
  # most a refresh period, 50 pictures) or an open GOP's leading pictures.
  # x264's recovery points (with -bf 2) carry memory management commands on
  # pictures before them: both readers print their lines (3 a cut, as for
  # ffmpeg's own segment cut there) before the refresh is complete, and
  # none after it.
  "ts-intra-refresh-file ts-intra-refresh ts file ts 50"
  "es-intra-refresh-pipe es-intra-refresh h264 pipe video 50"
  "ts-open-gop-file ts-open-gop ts file ts 2"
)
if ffmpeg -hide_banner -encoders 2>/dev/null | grep libx265 >/dev/null; then
  CASES+=("ts-hevc-file ts-hevc ts file ts 4" "es-hevc-open-gop-pipe es-hevc-open-gop hevc pipe video 4")
else
  note "no libx265: the HEVC case is left out"
fi
command -v gst-launch-1.0 >/dev/null || { note "no GStreamer: its case is left out"; CASES=("${CASES[@]/gst-h264-file*/}"); }

# One case onto a FAT32 image, where the boundary is also the file system's.
if mount_image fat32 $((64 * SCALE)) "$WORK/fat"; then
  CASES+=("ts-h264-fat32 ts-h264 ts file ts 0 $WORK/fat")
elif [ "${TAVWRITE_REQUIRE_MOUNTS:-0}" = 1 ]; then
  bad "the FAT32 image cannot be mounted"
else
  note "no FAT32 image (needs root and /dev/fuse): its case is left out"
fi

# TS_E2E_ONLY: a pattern of the labels to run (all by default).
labels=()
for c in "${CASES[@]}"; do
  [ -n "$c" ] || continue
  # shellcheck disable=SC2053
  [[ ${c%% *} == ${TS_E2E_ONLY:-*} ]] || continue
  # shellcheck disable=SC2086
  set -- $c
  labels+=("$1")
  run_case "$@" &
  while [ "$(jobs -rp | wc -l)" -ge "$PARALLEL" ]; do wait -n; done
done
wait

take_case_verdicts "${labels[@]}"

# Stretches that are no packets or frames, longer than the boundary (12.5 MB
# of zeros or noise in the middle of a short input): cut by size where they
# would cross it, every volume at most the boundary, one warning line that
# says so. (Noise in MPEG audio shows frame headers by chance: it is cut at
# them.)
if [ "${TS_E2E_ONLY:-*}" = "*" ]; then
  mkdir -p "$WORK/stretch"
  ffmpeg -nostdin -v error -y -f lavfi -i "$SRC" -f lavfi -i "$TONE" -t 6 -c:v libx264 -threads 1 -preset veryfast \
    -b:v 6M -g 25 -c:a mp2 -f mpegts "$WORK/stretch/in.ts"
  ffmpeg -nostdin -v error -y -f lavfi -i "$TONE" -t 120 -c:a mp2 -b:a 384k -f mp2 "$WORK/stretch/in.mp2"
  for row in "ts zeros" "ts noise" "mp2 zeros"; do
    # shellcheck disable=SC2086
    set -- $row
    in="$WORK/stretch/$1-$2.$1" rec="$WORK/stretch/rec-$1-$2.$1"
    # The noise is the same bytes every run (the suite's seed): noise drawn
    # anew may hold a run of sync bytes by chance, and the cut then falls
    # elsewhere.
    python3 - "$WORK/stretch/in.$1" "$in" "$2" "$E2E_SEED" <<'PY'
import random, sys
data = open(sys.argv[1], 'rb').read()
middle = len(data) // 2 // 188 * 188
stretch = bytes(12_500_000) if sys.argv[3] == 'zeros' else random.Random(int(sys.argv[4])).randbytes(12_500_000)
open(sys.argv[2], 'wb').write(data[:middle] + stretch + data[middle:])
PY
    $TAVWRITE write "$in" -o "$rec" --boundary "$BOUNDARY" --quiet >/dev/null 2>"$rec.err"
    check "stretch $1 $2: exit 0 (got $?)" test $? -eq 0
    over=0
    while read -r v; do [ "$(stat -c %s "$v")" -gt "$LIMIT" ] && over=$((over + 1)); done < <(volume_files "$rec")
    check "stretch $1 $2: every volume at most the boundary ($over over)" test "$over" = 0
    check "stretch $1 $2: one warning line ($(warning_lines "$rec.err"))" test "$(warning_lines "$rec.err")" = 1
    check "stretch $1 $2: it names the cut by size" grep -q "warning: volume 2 (.*), byte [0-9]* of the stream: .*cut by size" "$rec.err"
  done
fi
finish
