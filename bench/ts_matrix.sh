#!/usr/bin/env bash
# The transport and elementary stream cases of tests/e2e/ts_test.sh at a
# 100 MiB boundary, with inputs ten times as long (about 130 MB each), from a
# file and from a pipe as there; every volume judged the same way, and the
# frames lost a cut set beside ffmpeg's segment muxer's. Not run in CI: it
# takes minutes and a few GB of scratch space.
#
#   bench/ts_matrix.sh [build-dir]      (default: build/posix)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/posix}
export TAVWRITE="$build/cli/tavwrite" TAVJUDGE="$build/tests/e2e/judge/tavjudge" ES_PAYLOAD="$build/tests/e2e/es_payload"
export TS_E2E_BOUNDARY=100M TS_E2E_SCALE=${TS_MATRIX_SCALE:-10} TS_E2E_PARALLEL=${TS_MATRIX_PARALLEL:-2} TS_E2E_ANCHOR=1
[ -x "$build/tests/e2e/judge/tavgstdecode" ] && export TAVGSTDECODE="$build/tests/e2e/judge/tavgstdecode"
exec bash "$top/tests/e2e/ts_test.sh"
