#!/usr/bin/env bash
# What a large settings store costs a command: `tavwrite settings` and
# `tavwrite write` of a small input with the user's store of about 100 MB
# and 300,000 keys (the writer's own key among them) against the same
# commands with an empty store, alternating, in one session.
#
# Prints the median seconds of each and the ratios large/empty, the peak
# resident memory (from /usr/bin/time), and says met or MISSED for the
# targets:
#   a command with the large store <= 0.5 s (reading costs what the keys it
#   uses cost, plus one pass over the file);
#   `write` leaves the large store byte for byte as it was.
#
#   bench/store_bench.sh [path/to/tavwrite]      (default: build/posix/cli/tavwrite)
#   STORE_BENCH_ROUNDS=7 STORE_BENCH_DIR=/dev/shm/store-bench bench/store_bench.sh
#   STORE_BENCH_BASELINE=path/to/other/tavwrite runs that build too and prints
#   its medians beside.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tavwrite=${1:-$top/build/posix/cli/tavwrite}
rounds=${STORE_BENCH_ROUNDS:-7}
dir=${STORE_BENCH_DIR:-$top/build/store-bench}
baseline=${STORE_BENCH_BASELINE:-}
[ -x "$tavwrite" ] || { echo "no tavwrite at $tavwrite (build it first)" >&2; exit 1; }
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "no baseline tavwrite at $baseline" >&2; exit 1; }
command -v /usr/bin/time >/dev/null || { echo "/usr/bin/time is needed" >&2; exit 1; }
mkdir -p "$dir"

large=$dir/large.reg
if [ ! -s "$large" ]; then
  python3 - "$large" <<'EOF'
import sys
out = open(sys.argv[1], "w")
out.write("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Vantrel\\Common\\File]\n"
          "\"FileBoundary\"=\"20971520\"\n")
blob = ",".join(["5a"] * 100)
for a in range(300):
    for b in range(1000):
        out.write("\n[HKEY_CURRENT_USER\\Software\\Other%03d\\Key%04d]\n\"Data\"=hex:%s\n\"Name\"=\"a text value\"\n"
                  % (a, b, blob))
EOF
fi
head -c $((1024 * 1024)) /dev/zero | tr '\0' '\107' >"$dir/in.ts"
echo "store: $(stat -c %s "$large") bytes, $(grep -c '^\[' "$large") keys"

# Seconds (to the millisecond) and peak KiB of one command with the user's
# store at $1.
measure() {  # store program args...
  local store=$1 program=$2; shift 2
  local start end
  start=$(date +%s.%N)
  TAVWRITE_USER_REGISTRY=$store TAVWRITE_MACHINE_REGISTRY=$dir/none.reg \
    /usr/bin/time -f "%M" -o "$dir/time.txt" "$program" "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.3f", e - s}') $(cat "$dir/time.txt")"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

before=$(sha256sum <"$large")
programs=("$tavwrite")
[ -z "$baseline" ] || programs+=("$baseline")
: >"$dir/results.txt"
for round in $(seq "$rounds"); do
  for program in "${programs[@]}"; do
    for store in "$large" "$dir/empty.reg"; do
      kind=$([ "$store" = "$large" ] && echo large || echo empty)
      echo "$program settings $kind $(measure "$store" "$program" settings)" >>"$dir/results.txt"
      echo "$program write $kind $(measure "$store" "$program" write "$dir/in.ts" -o "$dir/out/rec.ts" \
        --format mpeg2-ts --parents --quiet -y)" >>"$dir/results.txt"
    done
  done
done
after=$(sha256sum <"$large")

status=0
for program in "${programs[@]}"; do
  echo "== $program"
  for command in settings write; do
    l=$(awk -v p="$program" -v c="$command" '$1 == p && $2 == c && $3 == "large" {print $4}' "$dir/results.txt" | median)
    e=$(awk -v p="$program" -v c="$command" '$1 == p && $2 == c && $3 == "empty" {print $4}' "$dir/results.txt" | median)
    m=$(awk -v p="$program" -v c="$command" '$1 == p && $2 == c && $3 == "large" {print $5}' "$dir/results.txt" | median)
    ratio=$(awk -v l="$l" -v e="$e" 'BEGIN {printf "%.1f", (e > 0 ? l / e : 0)}')
    verdict=$(awk -v l="$l" 'BEGIN {print (l <= 0.5 ? "met" : "MISSED")}')
    printf '%-8s large store %6.3f s, empty %6.3f s, large/empty %6s x, peak %6d KiB: %s\n' \
      "$command" "$l" "$e" "$ratio" "$m" "$verdict"
    [ "$program" != "$tavwrite" ] || [ "$verdict" = met ] || status=1
  done
done
if [ "$before" = "$after" ]; then
  echo "write keeps the large store byte for byte: met"
else
  echo "write keeps the large store byte for byte: MISSED (the last build's run changed it)"
  status=1
fi
exit $status
