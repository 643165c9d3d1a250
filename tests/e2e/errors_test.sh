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

# A mistake on the command line: exit 2, this exact first line, and a second
# line pointing at the help of the command it was made in.
usage() {  # what first-line hint-line command...
  local what=$1 first=$2 hint=$3; shift 3
  "$@" >"$WORK/out.txt" 2>"$WORK/err.txt"
  local got=$?
  if [ "$got" -ne 2 ]; then
    bad "$what: exit $got, wanted 2 ($(head -n1 "$WORK/err.txt"))"
  elif [ "$(head -n1 "$WORK/err.txt")" != "$first" ]; then
    bad "$what: first line '$(head -n1 "$WORK/err.txt")', wanted '$first'"
  elif [ "$(sed -n 2p "$WORK/err.txt")" != "$hint" ] || [ "$(grep -c '' "$WORK/err.txt")" -ne 2 ]; then
    bad "$what: wanted the hint '$hint' after it: $(tr '\n' '|' <"$WORK/err.txt")"
  else
    ok "$what"
  fi
}

TOP="Run 'tavwrite --help' for the commands."
WRITE="Run 'tavwrite write --help' for its options."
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
check "unknown format name: the hint follows" test "$(sed -n 2p "$WORK/err.txt")" = "$WRITE"
expect "empty input" 1 "the input is empty" tav write - -o "$WORK/out.mpg" </dev/null
expect "volumes of a missing set" 1 \
  "tavwrite: cannot list $WORK/none.mpg: No such file or directory (ENOENT, 0x80070002)" \
  tav volumes "$WORK/none.mpg"
expect "output in a missing directory" 1 \
  "tavwrite: cannot create $WORK/no/such/rec.mpg: the directory $WORK/no/such does not exist: No such file or directory (ENOENT, 0x80070003)" \
  tav write "$WORK/noise.txt" -o "$WORK/no/such/rec.mpg" --format mpeg2-ts
check "a missing directory: none was made" test ! -e "$WORK/no"
check "nothing was created" test ! -e "$WORK/out.mpg"

usage "a misspelt command" "tavwrite: unknown command 'wrte' (did you mean 'write'?)" "$TOP" \
  tav wrte "$WORK/noise.txt" -o "$WORK/out.mpg"
usage "a command's prefix" "tavwrite: unknown command 'vol' (did you mean 'volumes'?)" "$TOP" tav vol x.mpg
usage "an unknown command" "tavwrite: unknown command 'record'" "$TOP" tav record
usage "an unknown program option" "tavwrite: unknown option '--zzz'" "$TOP" tav --zzz
usage "a misspelt option" "tavwrite write: unknown option '--boundry' (did you mean '--boundary'?)" "$WRITE" \
  tav write "$WORK/noise.txt" -o "$WORK/out.mpg" --boundry 100M
usage "a misspelt option before a missing one" "tavwrite write: unknown option '--frmat' (did you mean '--format'?)" \
  "$WRITE" tav write "$WORK/noise.txt" --frmat x
usage "an unknown option" "tavwrite write: unknown option '--zzz'" "$WRITE" \
  tav write "$WORK/noise.txt" -o "$WORK/out.mpg" --zzz
usage "an option of another command" "tavwrite settings: unknown option '--overwrite'" \
  "Run 'tavwrite settings --help' for its options." tav settings --overwrite
usage "missing output option" "tavwrite: --output is required" "$WRITE" tav write "$WORK/noise.txt"
usage "bad size" \
  "tavwrite: --boundary: '12X': unknown suffix 'X' (use K, M, G for powers of 1024, KB, MB, GB for powers of 1000)" \
  "$WRITE" tav write "$WORK/noise.txt" -o "$WORK/out.mpg" --boundary 12X
check "no mistake wrote anything" test ! -e "$WORK/out.mpg"

tav >"$WORK/out.txt" 2>"$WORK/err.txt"
status=$?
check "no command: exit 2 (got $status)" test "$status" -eq 2
check "no command: the usage on standard error" grep -q '^Usage: tavwrite' "$WORK/err.txt"
check "no command: nothing on standard output" test ! -s "$WORK/out.txt"

tav --version >"$WORK/version.txt"
check "--version" grep -q '^tavwrite [0-9]' "$WORK/version.txt"
tav write --help >"$WORK/help.txt"
check "write --help shows examples and formats" grep -q 'mpeg2-ps' "$WORK/help.txt"

finish
