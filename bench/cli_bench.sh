#!/usr/bin/env bash
# Whole-program benchmark of `tavwrite write`, in one session and alternating.
#
# Inputs (made once with ffmpeg and kept in the cache directory): an MPEG-2
# program stream of 6 Mbit/s and about 1 GiB, the same programme as a
# transport stream, and an OpenDML AVI of about 1 GiB. Each is written at a
# 100 MiB boundary by tavwrite, copied by `cat` and by `dd bs=64k`, and cut
# by `ffmpeg -c copy -f segment` at the same volume size, into a tmpfs (the
# page cache alone: the programs' own cost) and onto the disk (each run ends
# with its files on disk: tavwrite flushes its volumes itself, the others are
# followed by `sync` of the files they wrote).
#
# Prints the median seconds of several alternating rounds, the ratios, the
# peak resident memory (from /usr/bin/time), the system calls per MiB and the
# sizes of the writes the kernel sees (from strace), the pack manager's and
# the AVI tracking's CPU per GiB (from bench/pack_bench and bench/avi_bench,
# when they are built), and says met or MISSED for each target:
#   tavwrite <= 1.10 x cat, for every input, into the tmpfs and onto the disk;
#   ffmpeg's segment muxer / tavwrite >= 3 on the program stream, > 1 on the others;
#   tavwrite's peak memory <= 16 MiB.
# The machine's other load shows in the times: quote medians of many rounds.
#
#   bench/cli_bench.sh [path/to/tavwrite]      (default: build/release/cli/tavwrite)
#   CLI_BENCH_ROUNDS=15 CLI_BENCH_DIR=/mnt/disk/bench CLI_BENCH_TMPFS=/dev/shm bench/cli_bench.sh
#   CLI_BENCH_UNITS=0 skips the two in-process benchmarks.
#   CLI_BENCH_BASELINE=path/to/other/tavwrite runs that build too, in the same
#   alternation, and prints tavwrite/baseline as the median of the rounds' pairs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tavwrite=${1:-$top/build/release/cli/tavwrite}
rounds=${CLI_BENCH_ROUNDS:-11}
cache=${CLI_BENCH_DIR:-$top/build/cli-bench}
tmpfs=${CLI_BENCH_TMPFS:-/dev/shm}
units=${CLI_BENCH_UNITS:-1}
baseline=${CLI_BENCH_BASELINE:-}
[ -x "$tavwrite" ] || { echo "no tavwrite at $tavwrite (build it first)" >&2; exit 1; }
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "no baseline tavwrite at $baseline" >&2; exit 1; }
for tool in ffmpeg ffprobe /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
[ "$(stat -f -c %T "$tmpfs")" = tmpfs ] || { echo "$tmpfs is not a tmpfs (set CLI_BENCH_TMPFS)" >&2; exit 1; }
inputs=$cache/inputs
mkdir -p "$inputs"
work=$(mktemp -d "$cache/run.XXXXXX")
shm=$(mktemp -d "$tmpfs/tavwrite-bench.XXXXXX")
trap 'rm -rf "$work" "$shm"' EXIT
boundary=$((100 * 1024 * 1024))
# The writer's settings stay out of the user's registry.
export TAVWRITE_USER_REGISTRY=$work/user.reg TAVWRITE_MACHINE_REGISTRY=$work/machine.reg

# The inputs, made when missing.
if [ ! -s "$inputs/ps.mpg" ]; then
  echo "making a 6 Mbit/s MPEG-2 program stream of about 1 GiB in $inputs ..."
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25,noise=alls=20:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 60 -c:v mpeg2video -b:v 6M -minrate 6M \
    -maxrate 6M -bufsize 1835k -g 12 -c:a mp2 -b:a 192k -f vob "$work/part.mpg"
  part=$(stat -c %s "$work/part.mpg")
  loops=$(((1024 * 1024 * 1024 + part - 1) / part - 1))
  ffmpeg -v error -y -stream_loop "$loops" -i "$work/part.mpg" -c copy -f vob "$work/ps.mpg"
  mv "$work/ps.mpg" "$inputs/ps.mpg"
  rm -f "$work/part.mpg" "$inputs/ts.ts"
fi
if [ ! -s "$inputs/ts.ts" ]; then
  echo "making the transport stream ..."
  ffmpeg -v error -y -i "$inputs/ps.mpg" -map 0 -c copy -f mpegts "$work/ts.ts"
  mv "$work/ts.ts" "$inputs/ts.ts"
fi
if [ ! -s "$inputs/odml.avi" ]; then
  echo "making an OpenDML AVI of about 1 GiB ..."
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x480:rate=25" -f lavfi -i "sine=frequency=440" \
    -t 48 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -f avi "$work/odml.avi"
  mv "$work/odml.avi" "$inputs/odml.avi"
fi

if "$tavwrite" write "$inputs/ps.mpg" -o "$shm/probe.mpg" --boundary 11M --quiet 2>&1 | grep -q "not available yet"; then
  echo "this build of tavwrite has no writer; nothing to measure" >&2
  exit 1
fi
rm -f "$shm"/probe*

names=(ps ts avi)
declare -A file=([ps]=$inputs/ps.mpg [ts]=$inputs/ts.ts [avi]=$inputs/odml.avi)
declare -A ext=([ps]=mpg [ts]=ts [avi]=avi)
declare -A muxer=([ps]=vob [ts]=mpegts [avi]=avi)
declare -A segment
for name in "${names[@]}"; do
  size=$(stat -c %s "${file[$name]}")
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "${file[$name]}")
  segment[$name]=$(awk -v d="$duration" -v s="$size" -v b="$boundary" 'BEGIN { printf "%.3f", d * b / s }')
  printf '%-3s input: %d bytes, %.1f s; ffmpeg segments of %s s\n' "$name" "$size" "$duration" "${segment[$name]}"
done

# subject NAME INPUT OUTDIR: the command line of one subject, in `cmd`.
subject() {
  local in=${file[$2]} out=$3/out.${ext[$2]}
  case $1 in
    tavwrite) cmd=("$tavwrite" write "$in" -o "$out" --boundary "$boundary" --quiet) ;;
    baseline) cmd=("$baseline" write "$in" -o "$out" --boundary "$boundary" --quiet) ;;
    cat) cmd=(sh -c 'cat "$0" > "$1"' "$in" "$out") ;;
    dd) cmd=(dd "if=$in" "of=$out" bs=64k status=none) ;;
    ffmpeg) cmd=(ffmpeg -v error -y -i "$in" -map 0 -c copy -f segment -segment_time "${segment[$2]}"
      -segment_format "${muxer[$2]}" "$3/seg%03d.${ext[$2]}") ;;
  esac
}

# run MEDIUM SUBJECT INPUT: elapsed seconds and peak resident KiB appended to
# MEDIUM-SUBJECT-INPUT.txt.
run() {
  local medium=$1 who=$2 name=$3 out
  if [ "$medium" = tmpfs ]; then out=$shm/out; else out=$work/out; fi
  rm -rf "$out"; mkdir -p "$out"
  subject "$who" "$name" "$out"
  set -- "${cmd[@]}"
  if [ "$medium" = disk ]; then
    sync
    /usr/bin/time -f "%e %M" -o "$work/time.txt" sh -c '"$@" >/dev/null && sync "$0"/*' "$out" "$@" \
      2>"$work/err.txt" || { echo "$who failed on $name: $(cat "$work/err.txt")" >&2; exit 1; }
  else
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" ||
      { echo "$who failed on $name: $(cat "$work/err.txt")" >&2; exit 1; }
  fi
  cat "$work/time.txt" >>"$work/$medium-$who-$name.txt"
  rm -rf "$out"
}
median() { sort -n "$work/$1.txt" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The median of the rounds' ratios A/B (each round runs both, one after the other).
pairs() {
  paste -d' ' "$work/$1.txt" "$work/$2.txt" | awk '{ print $1 / ($3 > 0 ? $3 : 0.001) }' | sort -g |
    awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
peak() { cat "$work"/*-"$1"-"$2".txt | sort -n -k2 | tail -n1 | awk '{ print $2 }'; }

# ffmpeg and dd go first in every group; the subjects compared pair by pair
# follow them, in the other order every second round, so that each of them
# comes after the others (and after dd) equally often: a run right after
# ffmpeg's long one (or after a 1 GiB tmpfs set was removed) is slower.
compared=(tavwrite cat)
[ -z "$baseline" ] || compared=(tavwrite baseline cat)
reversed=()
for who in "${compared[@]}"; do reversed=("$who" "${reversed[@]}"); done
for round in $(seq "$rounds"); do
  echo "round $round of $rounds (load average $(cut -d" " -f1 /proc/loadavg))"
  for medium in tmpfs disk; do
    for name in "${names[@]}"; do
      order=("${compared[@]}")
      if [ $((round % 2)) -eq 0 ]; then order=("${reversed[@]}"); fi
      for who in ffmpeg dd "${order[@]}"; do run "$medium" "$who" "$name"; done
    done
  done
done

# The writes and system calls of one tavwrite run per input, into the tmpfs.
syscalls() {
  local name=$1 out=$shm/out
  rm -rf "$out"; mkdir -p "$out"
  subject tavwrite "$name" "$out"
  strace -f -qq -e trace=read,write,pwrite64,sync_file_range,fsync,fdatasync -o "$work/strace.txt" \
    "${cmd[@]}" >/dev/null
  rm -rf "$out"
  awk -v mib="$(($(stat -c %s "${file[$name]}") / 1048576))" -v name="$name" '
    { call = $2; sub(/\(.*/, "", call); n = $NF }
    /^[0-9]+ +(write|pwrite64)\(/ && n > 4096 { w++; bytes += n; if (n % 4096 == 0) whole++; if (n > big) big = n }
    /^[0-9]+ +read\(/ && n > 4096 { r++ }
    { calls[call]++ }
    END {
      printf "%-3s per MiB: %.1f reads, %.1f writes, %.2f sync_file_range, %d fsync; writes of data: mean %.0f KiB, largest %d KiB, %.0f%% whole pages\n",
        name, r / mib, calls["write"] / mib + calls["pwrite64"] / mib, calls["sync_file_range"] / mib,
        calls["fsync"] + calls["fdatasync"], (w ? bytes / w / 1024 : 0), big / 1024, (w ? 100 * whole / w : 0)
    }' "$work/strace.txt"
}
if command -v strace >/dev/null; then
  echo
  echo "system calls of tavwrite (one run per input, tmpfs):"
  for name in "${names[@]}"; do syscalls "$name"; done
fi

echo
for medium in tmpfs disk; do
  if [ "$medium" = tmpfs ]; then echo "into the tmpfs ($tmpfs), median seconds of $rounds rounds, ratios the median of the rounds' pairs:"; else echo "onto the disk ($cache), synced, median seconds of $rounds rounds, ratios the median of the rounds' pairs:"; fi
  for name in "${names[@]}"; do
    t=$(median "$medium-tavwrite-$name"); c=$(median "$medium-cat-$name")
    d=$(median "$medium-dd-$name"); f=$(median "$medium-ffmpeg-$name")
    rc=$(pairs "$medium-tavwrite-$name" "$medium-cat-$name"); rd=$(pairs "$medium-dd-$name" "$medium-cat-$name")
    rf=$(pairs "$medium-ffmpeg-$name" "$medium-tavwrite-$name")
    awk -v n="$name" -v t="$t" -v c="$c" -v d="$d" -v f="$f" -v rc="$rc" -v rd="$rd" -v rf="$rf" 'BEGIN {
      goal = (n == "ps" ? 3 : 1)
      printf "  %-3s tavwrite %.2f  cat %.2f  dd %.2f  ffmpeg %.2f   tavwrite/cat %.2f (<= 1.10 %s)  dd/cat %.2f  ffmpeg/tavwrite %.2f (%s %d %s)\n",
        n, t, c, d, f, rc, (rc <= 1.10 ? "met" : "MISSED"), rd, rf, (n == "ps" ? ">=" : ">"), goal,
        ((n == "ps" ? rf >= goal : rf > goal) ? "met" : "MISSED")
    }'
  done
done
if [ -n "$baseline" ]; then
  echo "tavwrite / baseline ($baseline), median of the rounds' pairs:"
  for medium in tmpfs disk; do
    for name in "${names[@]}"; do
      printf '  %-5s %-3s %.3f (baseline/cat %.3f)\n' "$medium" "$name" "$(pairs "$medium-tavwrite-$name" "$medium-baseline-$name")" \
        "$(pairs "$medium-baseline-$name" "$medium-cat-$name")"
    done
  done
fi
echo "load average at the end: $(cut -d" " -f1-3 /proc/loadavg)"
echo "peak resident memory:"
for name in "${names[@]}"; do
  awk -v n="$name" -v t="$(peak tavwrite "$name")" -v c="$(peak cat "$name")" -v f="$(peak ffmpeg "$name")" 'BEGIN {
    printf "  %-3s tavwrite %.1f MiB (<= 16 MiB %s)  cat %.1f MiB  ffmpeg %.1f MiB\n", n, t / 1024, (t <= 16384 ? "met" : "MISSED"), c / 1024, f / 1024
  }'
done

# The in-process benchmarks' CPU per GiB (user: the code's own work; system:
# mostly the kernel's copies), the median of their rounds.
bench_bin=$(dirname "$tavwrite")/../bench
if [ "$units" = 1 ]; then
  for bench in pack_bench avi_bench; do
    [ -x "$bench_bin/$bench" ] || continue
    echo "$bench, CPU per GiB (median of its rounds):"
    # Its console table: a header names the columns, each time takes a unit
    # column of its own, and counters carry SI prefixes (2.1m is 0.0021).
    TAVWRITE_BENCH_DIR=$work "$bench_bin/$bench" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g' | awk '
      function si(v, last) {
        last = substr(v, length(v))
        if (last == "m") return v / 1e3; if (last == "u") return v / 1e6; if (last == "n") return v / 1e9
        if (last == "k") return v * 1e3; if (last == "M") return v * 1e6; if (last == "G") return v * 1e9
        return v + 0
      }
      $1 == "Benchmark" { u = s = 0; for (i = 1; i <= NF; ++i) { if ($i == "user_s_per_GiB") u = i + 2; if ($i == "sys_s_per_GiB") s = i + 2 } next }
      /^BM_/ && u && s { name = $1; sub(/\/round:.*/, "", name); print name, si($u), si($s) }' >"$work/cpu.txt"
    for name in $(awk '{ print $1 }' "$work/cpu.txt" | sort -u); do
      u=$(awk -v n="$name" '$1 == n { print $2 }' "$work/cpu.txt" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
      s=$(awk -v n="$name" '$1 == n { print $3 }' "$work/cpu.txt" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
      printf '  %-28s user %.3f s/GiB  system %.3f s/GiB\n' "$name" "$u" "$s"
    done
  done
fi
