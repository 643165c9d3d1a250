#!/usr/bin/env bash
# The MPEG split judged over the whole matrix, beyond what CI runs: every
# case of tests/e2e/mpeg_split_test.sh at the smallest boundary, 16M and 100M,
# from longer inputs (MPEG_JUDGE_SECONDS, default 120). Prints each case's
# judge facts and the checks, and the video frames lost a cut by ffmpeg and
# GStreamer beside those of ffmpeg's segment muxer on the same input (the
# anchor, JUDGE_ANCHOR); not part of the test run.
#
#   bash bench/mpeg_judge.sh [build-dir]      (default build/release)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
export TAVWRITE="$build/cli/tavwrite" TAVJUDGE="$build/tests/e2e/judge/tavjudge" JUDGE_ANCHOR=1
[ -x "$build/tests/e2e/judge/tavgstdecode" ] && export TAVGSTDECODE="$build/tests/e2e/judge/tavgstdecode"
[ -x "$TAVWRITE" ] && [ -x "$TAVJUDGE" ] || { echo "build tavwrite and tavjudge in $build first" >&2; exit 2; }
status=0
for boundary in 11M 16M 100M; do
  echo "== boundary $boundary"
  MPEG_JUDGE_BOUNDARY=$boundary MPEG_JUDGE_SECONDS=${MPEG_JUDGE_SECONDS:-120} \
    bash "$root/tests/e2e/mpeg_split_test.sh" || status=1
done
exit $status
