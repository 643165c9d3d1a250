#!/usr/bin/env bash
# How full MPEG, transport and elementary stream volumes are at larger
# boundaries than CI writes: the cases of tests/e2e/mpeg_split_test.sh and
# tests/e2e/ts_test.sh at 16 MiB and 100 MiB, each input long enough for
# at least three volumes. Every check of those suites holds (no volume over
# the boundary, payload equal, every volume decoded alone from a key frame)
# and every volume but the last ends within the input's widest GOP and
# 512 KiB of the boundary; the table at the end gives each case's mean fill.
# Not run in CI: at 100 MiB it takes many minutes and several GB of scratch.
#
#   bench/fill_matrix.sh [build-dir]          (default: build/posix)
#   FILL_MATRIX_BOUNDARIES="16M"              only these boundaries
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/posix}
export TAVWRITE="$build/cli/tavwrite" TAVJUDGE="$build/tests/e2e/judge/tavjudge" ES_PAYLOAD="$build/tests/e2e/es_payload"
[ -x "$TAVWRITE" ] && [ -x "$TAVJUDGE" ] || { echo "build tavwrite and tavjudge in $build first" >&2; exit 2; }
log=$(mktemp "${TMPDIR:-/tmp}/fill-matrix.XXXXXX")
trap 'rm -f "$log"' EXIT
status=0
for boundary in ${FILL_MATRIX_BOUNDARIES:-16M 100M}; do
  mib=${boundary%M}
  echo "== boundary $boundary" | tee -a "$log"
  # Program streams of 7 Mbit/s: about 1.2 s a MiB; transport and
  # elementary streams of 8 Mbit/s, 12 s long at scale 1.
  MPEG_JUDGE_BOUNDARY=$boundary MPEG_JUDGE_SECONDS=$((mib * 4 + 10)) \
    bash "$top/tests/e2e/mpeg_split_test.sh" | tee -a "$log" || status=1
  TS_E2E_BOUNDARY=$boundary TS_E2E_SCALE=$(((mib * 7 + 23) / 24)) TS_E2E_PARALLEL=2 \
    bash "$top/tests/e2e/ts_test.sh" | tee -a "$log" || status=1
done
echo
echo "mean fill of every volume but the last:"
awk '/^== boundary/ { b = $3 }
     /every volume but the last within/ {
       label = $2; sub(/:$/, "", label)
       fill = $0; sub(/.*mean[_ ]fill[= ]/, "", fill); sub(/[^0-9.].*/, "", fill)
       printf "  %-6s %-40s %s %s\n", b, label, fill, $1 == "ok" ? "" : "(FAIL)"
     }' "$log"
exit $status
