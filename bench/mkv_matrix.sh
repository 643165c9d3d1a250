#!/usr/bin/env bash
# The Matroska and WebM cases of tests/e2e/mkv_test.sh at a 100 MiB
# boundary, with inputs ten times as long (about 140 MB each), every volume
# judged the same way. Not run in CI: it takes minutes and a few GB of
# scratch space.
#
#   bench/mkv_matrix.sh [build-dir]      (default: build/posix)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/posix}
export TAVWRITE="$build/cli/tavwrite" TAVJUDGE="$build/tests/e2e/judge/tavjudge"
export GST_PLUGIN_PATH="$build/gst${GST_PLUGIN_PATH:+:$GST_PLUGIN_PATH}"
export MKV_E2E_BOUNDARY=100M MKV_E2E_SCALE=${MKV_MATRIX_SCALE:-10} MKV_E2E_PARALLEL=${MKV_MATRIX_PARALLEL:-2}
exec bash "$top/tests/e2e/mkv_test.sh"
