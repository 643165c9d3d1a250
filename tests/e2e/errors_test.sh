#!/usr/bin/env bash
# The program's messages and exit codes for inputs and names it must refuse;
# none of these needs the writer to write.
set -uo pipefail
. "$(dirname "$0")/e2e_lib.sh"

expect() {  # what status expected-text command...
  local what=$1 status=$2 text=$3; shift 3
  "$@" >"$WORK/out.txt" 2>"$WORK/err.txt"
  local got=$?
  if [ "$got" -ne "$status" ]; then
    bad "$what: exit $got, wanted $status ($(head -n1 "$WORK/err.txt"))"
  elif ! head -n1 "$WORK/err.txt" | grep -qF -- "$text"; then
    bad "$what: message '$(head -n1 "$WORK/err.txt")' lacks '$text'"
  elif [ "$status" -eq 1 ] && [ "$(grep -c '' "$WORK/err.txt")" -ne 1 ]; then
    # A failure is one line; a usage error adds a line pointing at --help.
    bad "$what: more than one line: $(tr '\n' '|' <"$WORK/err.txt")"
  else
    ok "$what"
  fi
}

yes "plain text, no stream" | head -c 200000 >"$WORK/noise.txt"

expect "missing input" 1 \
  "tavwrite: cannot open $WORK/none.mpg: No such file or directory (ENOENT, 0x80070002)" \
  tav write "$WORK/none.mpg" -o "$WORK/out.mpg"
expect "input in a missing directory" 1 \
  "tavwrite: cannot open $WORK/no/none.mpg: No such file or directory (ENOENT, 0x80070003)" \
  tav write "$WORK/no/none.mpg" -o "$WORK/out.mpg"
expect "unknown format of the bytes" 1 \
  "cannot recognise the format from its first bytes; name it with --format (known: mpeg1, vcd," \
  tav write "$WORK/noise.txt" -o "$WORK/out.mpg"
expect "unknown format from a pipe" 1 "tavwrite: standard input: cannot recognise the format" \
  bash -c "cat '$WORK/noise.txt' | $TAVWRITE write - -o '$WORK/out.mpg'"
expect "unknown format name" 2 "tavwrite: unknown format 'mpeg5'; known formats: auto, mpeg1," \
  tav write "$WORK/noise.txt" -o "$WORK/out.mpg" --format mpeg5
expect "empty input" 1 "the input is empty" tav write - -o "$WORK/out.mpg" </dev/null
expect "bad size" 2 "tavwrite: --boundary: '12X': unknown suffix 'X' (use K, M, G for powers of 1024, KB, MB, GB for powers of 1000)" \
  tav write "$WORK/noise.txt" -o "$WORK/out.mpg" --boundary 12X
expect "missing output option" 2 "tavwrite: --output is required" tav write "$WORK/noise.txt"
expect "volumes of a missing set" 1 \
  "tavwrite: cannot list $WORK/none.mpg: No such file or directory (ENOENT, 0x80070002)" \
  tav volumes "$WORK/none.mpg"
check "nothing was created" test ! -e "$WORK/out.mpg"

tav --version >"$WORK/version.txt"
check "--version" grep -q '^tavwrite [0-9]' "$WORK/version.txt"
tav write --help >"$WORK/help.txt"
check "write --help shows examples and formats" grep -q 'mpeg2-ps' "$WORK/help.txt"

finish
