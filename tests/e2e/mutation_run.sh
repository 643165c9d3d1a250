#!/usr/bin/env bash
# Hostile input for a bounded time: mutants of a small seed input of each
# family (program stream, transport stream of 188- and 192-byte packets,
# elementary video stream, AVI), made by a seeded generator (mutate.py:
# bytes flipped, length fields that lie, stretches zeroed, duplicated or
# cut), each written by the program under test (the sanitized build in CI)
# at the smallest boundary. Every mutant must end with status 0 or 1 (never
# a signal, a hang or another status) and without a sanitizer report, leave
# no volume over the boundary, and, when written, account for the input:
# every byte of an MPEG stream over the volumes (the writer drops none), and
# for AVI at least the whole data chunks the judge counts in the input.
#
#   MUTATION_SECONDS  the time of the whole run (default 50), shared evenly
#   MUTATION_COUNT    mutants at most of each family (default 300)
#   MUTATION_SEED     the generator's seed (default 30)
#   MUTATION_KEEP     where a failing mutant is kept for replay (default: .)
#   MUTATION_FAMILIES the families (default "ps ts m2ts es avi")
#   MUTATION_JOBS     mutants written at once (default 4: a run mostly waits
#                     on the writer's threads, not on a processor)
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"

if ! writer_available; then
  echo "skip: the writer is not in this build"
  exit 77
fi

B=$((11 * 1024 * 1024))
SECONDS_TOTAL=${MUTATION_SECONDS:-50}
COUNT=${MUTATION_COUNT:-300}
SEED=${MUTATION_SEED:-30}
KEEP=${MUTATION_KEEP:-$PWD}
FAMILIES=${MUTATION_FAMILIES:-ps ts m2ts es avi}
JOBS=${MUTATION_JOBS:-4}
MUTATE="$(dirname "$0")/mutate.py"
read -ra families <<<"$FAMILIES"
share=$((SECONDS_TOTAL / ${#families[@]}))

# Two seconds of small video (and audio where the container has it).
make_seed() {  # family file
  local source=(-f lavfi -i "testsrc2=size=320x240:rate=25" -f lavfi -i "sine=frequency=440" -t 2)
  case $1 in
    ps) ffmpeg -nostdin -v error -y "${source[@]}" -c:v mpeg2video -threads 1 -g 12 -c:a mp2 -f mpeg "$2" ;;
    ts) ffmpeg -nostdin -v error -y "${source[@]}" -c:v mpeg2video -threads 1 -g 12 -c:a mp2 -f mpegts "$2" ;;
    m2ts) ffmpeg -nostdin -v error -y "${source[@]}" -c:v mpeg2video -threads 1 -g 12 -c:a mp2 -mpegts_m2ts_mode 1 -f mpegts "$2" ;;
    es) ffmpeg -nostdin -v error -y "${source[@]}" -an -c:v mpeg2video -threads 1 -g 12 -f mpeg2video "$2" ;;
    avi) ffmpeg -nostdin -v error -y "${source[@]}" -c:v mpeg4 -threads 1 -q:v 4 -g 12 -c:a pcm_s16le -f avi "$2" ;;
  esac
}
format_of() {
  case $1 in ps) echo mpeg2-ps ;; ts) echo mpeg2-ts ;; m2ts) echo m2ts ;; es) echo mpeg2-video ;; avi) echo avi ;; esac
}

# One mutant: "ok", or what went wrong. The verdict goes to its own file.
judge_mutant() {  # family mutant verdict-file
  local family=$1 mutant=$2 verdict=$3 dir
  dir=$(mktemp -d "$WORK/run.XXXXXX")
  local out="$dir/out.${mutant##*.}"
  timeout -k 5 120 $TAVWRITE write "$mutant" -o "$out" -f "$(format_of "$family")" --boundary "$B" --quiet \
    >/dev/null 2>"$dir/err" </dev/null
  local status=$? why=
  if grep -q "AddressSanitizer\|LeakSanitizer\|runtime error:" "$dir/err"; then
    why="a sanitizer report"
  elif [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
    why="exit $status"
  fi
  local v total=0
  while read -r v; do
    [ -f "$v" ] || continue
    local size
    size=$(stat -c %s "$v")
    total=$((total + size))
    [ "$size" -le "$B" ] || why="${why:+$why, }$(basename "$v") of $size bytes over the boundary"
  done < <(volume_files "$out" 2>/dev/null)
  if [ -z "$why" ] && [ "$status" -eq 0 ]; then
    if [ "$family" = avi ]; then
      $TAVJUDGE avi "$mutant" "$out" "$B" >"$dir/judge" 2>/dev/null
      local lost
      # A chunk the input's end cuts is no whole chunk: it becomes filler.
      lost=$(awk '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] } }
                  /^input_bytes=/ { cut = f["input_truncated_units"] }
                  /^stream=/ && f["output_units"] + cut < f["input_units"] { print f["stream"] }' "$dir/judge")
      [ -z "$lost" ] || why="chunks lost in stream $lost"
    elif [ "$total" -lt "$(stat -c %s "$mutant")" ]; then
      why="volumes of $total bytes for an input of $(stat -c %s "$mutant")"
    fi
  fi
  if [ -n "$why" ]; then
    echo "$why" >"$verdict"
    sed -n 1,5p "$dir/err" >>"$verdict"
  else
    echo ok >"$verdict"
  fi
  rm -rf "$dir"
}

for family in "${families[@]}"; do
  seed="$WORK/seed-$family.$(format_of "$family")"
  mutants="$WORK/mutants-$family"
  make_seed "$family" "$seed" || { bad "$family: the seed input could not be made"; continue; }
  python3 "$MUTATE" "$family" "$seed" "$SEED" "$COUNT" "$mutants"
  verdicts="$WORK/verdicts-$family"
  mkdir -p "$verdicts"
  deadline=$((SECONDS + share))
  running=0
  ran=0
  for mutant in "$mutants"/*; do
    [ "$SECONDS" -lt "$deadline" ] || break
    judge_mutant "$family" "$mutant" "$verdicts/$(basename "$mutant")" &
    ran=$((ran + 1))
    running=$((running + 1))
    if [ "$running" -ge "$JOBS" ]; then
      wait -n
      running=$((running - 1))
    fi
  done
  wait
  failures=0
  for verdict in "$verdicts"/*; do
    [ -e "$verdict" ] || continue
    [ "$(head -n 1 "$verdict")" = ok ] && continue
    failures=$((failures + 1))
    name=mutant-$family-$(basename "$verdict")
    cp "$mutants/$(basename "$verdict")" "$KEEP/$name"
    bad "$family mutant $(basename "$verdict") (seed $SEED): $(head -n 1 "$verdict"); kept as $KEEP/$name"
    sed -n '2,$p' "$verdict" | sed 's/^/     /'
    echo "     replay: tavwrite write $KEEP/$name -o OUT.${name##*.} -f $(format_of "$family") --boundary $B"
  done
  [ "$failures" -ne 0 ] || ok "$family: $ran mutants, each exit 0 or 1, no sanitizer report, none over the boundary, the input accounted for"
done
finish
