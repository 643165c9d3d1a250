#!/usr/bin/env bash
# The program never destroys what it was not asked to replace, and its
# settings mean what they say: existing sets, a later volume's name, two
# writers at once, stored and per-run boundaries, a store that cannot be
# written, names without an extension, devices and pipes as outputs, a
# directory as input, a refused AVI, a missing output directory, SIGHUP and
# a file size limit. Every case compares the files on disk (sha256) before
# and after.
#
# The inputs are random bytes written as a transport stream, which the
# writer passes through unchanged: the volumes of a set, joined, are the
# input. Under Wine (TAVWRITE runs wine-run.sh) the cases that need POSIX
# devices, signals, file size limits or the POSIX store are left out.
#
# A case that cannot be set up here (a read-only mount without root) is
# skipped with its reason.
set -uo pipefail
. "$(dirname "$0")/e2e_lib.sh"

if ! command -v ffmpeg >/dev/null || ! writer_available; then
  echo "this build has no writer (or ffmpeg is missing): skipped"
  exit 77
fi
case $TAVWRITE in *wine*) windows=1 ;; *) windows=0 ;; esac

skipped=0
skip() { skipped=$((skipped + 1)); printf 'SKIP %s\n' "$*"; note "skipped: $*"; }

# The run's settings in a key of their own: a Wine prefix's registry is shared
# by the tests running beside this one.
RB="Software\\TavwriteSafety$$"
B11=$((11 * 1024 * 1024))
B20=$((20 * 1024 * 1024))
head -c $((30 * 1024 * 1024)) /dev/urandom >"$WORK/a.ts"
head -c $((30 * 1024 * 1024)) /dev/urandom >"$WORK/b.ts"

tw() { tav write "$@" --format mpeg2-ts --registry-base "$RB" --quiet; }
# sha256 of every file below a directory, by name: what is on disk.
disk() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0r sha256sum); }
# The volumes of a set joined, as one sha256.
joined() { volume_files "$1" | while read -r v; do cat "$v"; done | sha256sum | cut -d' ' -f1; }
input_sum() { sha256sum "$1" | cut -d' ' -f1; }
# Every volume at most the boundary, and at least `count` of them.
bounded() {  # first-volume boundary count
  local v n=0
  while read -r v; do
    n=$((n + 1))
    [ "$(stat -c %s "$v")" -le "$2" ] || return 1
  done < <(volume_files "$1")
  [ "$n" -ge "$3" ]
}
run() {  # command...: status in $status, messages in $WORK/err.txt
  "$@" >"$WORK/out.txt" 2>"$WORK/err.txt"
  status=$?
}
says() { grep -qF -- "$1" "$WORK/err.txt"; }

# 1. A later volume's name: the set's first volume is not emptied.
d=$WORK/later && mkdir -p "$d"
echo precious >"$d/rec.ts"
before=$(disk "$d")
run tw "$WORK/a.ts" -o "$d/rec.-vol-02.ts"
check "later volume's name: refused (exit $status)" test "$status" -eq 1
check "later volume's name: the message names the first volume" says "rec.ts (volume 1 of the set of"
check "later volume's name: nothing on disk changed" test "$(disk "$d")" = "$before"
run tw "$WORK/a.ts" -o "$d/rec.-vol-02.ts" --overwrite
check "later volume's name with --overwrite: written (exit $status)" test "$status" -eq 0

# 2. The same output twice: the first set stays; -y replaces it.
d=$WORK/twice && mkdir -p "$d"
run tw "$WORK/a.ts" -o "$d/rec.ts" --boundary "$B11"
check "first write: exit 0" test "$status" -eq 0
before=$(disk "$d")
run tw "$WORK/b.ts" -o "$d/rec.ts" --boundary "$B11"
check "second write: refused (exit $status)" test "$status" -eq 1
later=$(($(find "$d" -type f | wc -l) - 1))
check "second write: says the set exists" says "rec.ts and $later more volumes of the set exist; nothing was written"
check "second write: the first set is unchanged" test "$(disk "$d")" = "$before"
# A stale later volume alone is refused too.
d2=$WORK/stale && mkdir -p "$d2" && echo old >"$d2/rec.-vol-03.ts"
before=$(disk "$d2")
run tw "$WORK/a.ts" -o "$d2/rec.ts"
check "a stale later volume: refused" test "$status" -eq 1 -a "$(disk "$d2")" = "$before"
run tw "$WORK/b.ts" -o "$d/rec.ts" --boundary "$B11" -y
check "second write with -y: the set is the second input" test "$status" -eq 0 -a "$(joined "$d/rec.ts")" = "$(input_sum "$WORK/b.ts")"

# 3. Two writers at once (both told to overwrite): the second cannot open
# what the first holds open for writing, and the first set stays whole.
d=$WORK/race && mkdir -p "$d"
pause=3
[ $windows -eq 1 ] && pause=6
(head -c $((15 * 1024 * 1024)) "$WORK/a.ts"; sleep $pause; tail -c +$((15 * 1024 * 1024 + 1)) "$WORK/a.ts") |
  tav write - -o "$d/rec.ts" --format mpeg2-ts --registry-base "$RB" --boundary "$B11" --quiet -y \
    >/dev/null 2>"$WORK/first.txt" &
first=$!
for _ in $(seq 200); do
  [ "$(stat -c %s "$d/rec.ts" 2>/dev/null || echo 0)" -gt 0 ] && break
  sleep 0.1
done
run tw "$WORK/b.ts" -o "$d/rec.ts" --boundary "$B11" -y
second=$status
wait "$first"
first_status=$?
if [ "$second" -eq 0 ]; then
  bad "two writers at once: the second was not refused"
else
  check "two writers at once: the second fails with the sharing code ($(head -n1 "$WORK/err.txt"))" says "0x80070020)"
  check "two writers at once: the first ends well (exit $first_status)" test "$first_status" -eq 0
  check "two writers at once: the first set is whole" test "$(joined "$d/rec.ts")" = "$(input_sum "$WORK/a.ts")"
fi

# 4. A stored boundary is the default of a write without --boundary, and
# the write leaves the store as it was.
store() { if [ $windows -eq 0 ]; then sha256sum "$TAVWRITE_USER_REGISTRY" 2>/dev/null; fi; tav settings --registry-base "$RB" | grep 'Max File Size'; }
run tav settings --registry-base "$RB" --boundary 20M
check "settings --boundary 20M: stored (exit $status)" test "$status" -eq 0
stored=$(store)
check "settings shows 20M" grep -q "Max File Size          $B20 bytes" <<<"$stored"
d=$WORK/default && mkdir -p "$d"
run tw "$WORK/a.ts" -o "$d/rec.ts"
check "write without --boundary: the stored 20M applies" bounded "$d/rec.ts" "$B20" 2
check "write without --boundary: nothing lost" test "$(joined "$d/rec.ts")" = "$(input_sum "$WORK/a.ts")"
check "write without --boundary: the store is unchanged" test "$(store)" = "$stored"

# 5. --boundary is for that run only.
d=$WORK/once && mkdir -p "$d"
run tw "$WORK/a.ts" -o "$d/rec.ts" --boundary 11M
check "write --boundary 11M: volumes of 11M" bounded "$d/rec.ts" "$B11" 3
check "write --boundary 11M: the stored 20M stays" test "$(store)" = "$stored"

# 6. A store that cannot take the settings: the failure with its code.
if [ $windows -eq 0 ]; then
  printf 'not a registry file\n' >"$WORK/damaged.reg"
  before=$(sha256sum "$WORK/damaged.reg")
  run env TAVWRITE_USER_REGISTRY="$WORK/damaged.reg" $TAVWRITE settings --boundary 1G
  check "damaged store: exit 1 (got $status)" test "$status" -eq 1
  check "damaged store: the code ($(head -n1 "$WORK/err.txt"))" says "cannot store the settings in HKEY_CURRENT_USER\\Software\\Vantrel\\Common\\File:"
  check "damaged store: ERROR_REGISTRY_CORRUPT" says "(0x800703F7)"
  says "Unknown error" && bad "damaged store: the code has no system text"
  check "damaged store: left as it was" test "$(sha256sum "$WORK/damaged.reg")" = "$before"
  # A read-only store directory: a read-only mount as root (root writes
  # through permissions), a directory without write permission otherwise.
  ro=$WORK/ro && mkdir -p "$ro"
  made=1
  if [ "$(id -u)" -eq 0 ]; then
    if mount -t tmpfs -o size=1m tavro "$ro"; then
      MOUNTS+=("$ro")
      mount -o remount,ro "$ro" || made=0
    else
      made=0
    fi
  else
    chmod a-w "$ro"
  fi
  if [ $made -eq 0 ]; then
    if [ "${TAVWRITE_REQUIRE_MOUNTS:-0}" = 1 ]; then bad "read-only store: cannot mount a read-only tmpfs"; else skip "read-only store: cannot mount a read-only tmpfs"; fi
  else
    run env TAVWRITE_USER_REGISTRY="$ro/user.reg" $TAVWRITE settings --boundary 1G
    check "read-only store: exit 1, the access code ($(head -n1 "$WORK/err.txt"))" \
      test "$status" -eq 1 -a "$(grep -c '0x80070005)' "$WORK/err.txt")" -eq 1
    check "read-only store: nothing was made" test ! -e "$ro/user.reg"
  fi
  [ "$(id -u)" -eq 0 ] || chmod u+w "$ro"
fi

# 7. A name without an extension gets no trailing dot; devices and pipes
# are refused.
d=$WORK/noext && mkdir -p "$d"
run tw "$WORK/a.ts" -o "$d/movie" --boundary 11M
check "-o movie: written (exit $status)" test "$status" -eq 0
if [ -e "$d/movie." ]; then
  bad "-o movie: the names end in a dot"
else
  check "-o movie: movie and movie.-vol-02 hold the input" \
    test -f "$d/movie" -a -f "$d/movie.-vol-02" -a "$(cat "$d/movie" "$d"/movie.-vol-0* | sha256sum | cut -d' ' -f1)" = "$(input_sum "$WORK/a.ts")"
  before=$(disk "$d")
  run tw "$WORK/b.ts" -o "$d/movie"
  check "-o movie again: refused, the set unchanged" test "$status" -eq 1 -a "$(disk "$d")" = "$before"
fi
if [ $windows -eq 0 ]; then
  run tw "$WORK/a.ts" -o /dev/null -y
  check "-o /dev/null: refused as a device (exit $status)" test "$status" -eq 1
  check "-o /dev/null: the message" says "tavwrite: cannot write /dev/null: it is a device; volumes are written as regular files"
  check "-o /dev/null: no file beside it" test -c /dev/null -a -z "$(ls /dev/null?* 2>/dev/null)"
  # A build that wrote there anyway leaves nothing in /dev.
  for f in /dev/null?*; do [ -f "$f" ] && rm -f "$f"; done
  mkfifo "$WORK/pipe.ts"
  run tw "$WORK/a.ts" -o "$WORK/pipe.ts" -y
  check "-o FIFO: refused as a named pipe" test "$status" -eq 1 -a -p "$WORK/pipe.ts"
  check "-o FIFO: the message" says "pipe.ts: it is a named pipe"
fi

# 8. A directory as input, and as the set to list.
mkdir -p "$WORK/adir"
run tav write "$WORK/adir" -o "$WORK/fromdir.ts"
check "input directory: exit 1 with ERROR_DIRECTORY ($(head -n1 "$WORK/err.txt"))" \
  test "$status" -eq 1 -a "$(grep -c 'adir: .*0x8007010B)' "$WORK/err.txt")" -eq 1
says "Unknown error" && bad "input directory: ERROR_DIRECTORY has no system text"
check "input directory: no output" test ! -e "$WORK/fromdir.ts"
run tav volumes "$WORK/adir"
check "volumes of a directory: says it is one ($(head -n1 "$WORK/err.txt"))" \
  test "$status" -eq 1 -a "$(grep -c 'cannot list .*adir: .*0x8007010B)' "$WORK/err.txt")" -eq 1

# 9. A refused input leaves no output file.
d=$WORK/refused && mkdir -p "$d"
{ printf 'RIFF\x20\x00\x00\x00AVI JUNK\xf0\xff\xff\xff'; head -c 4096 /dev/zero; } >"$WORK/bad.avi"
run tav write "$WORK/bad.avi" -o "$d/film.avi"
check "not an AVI: refused" test "$status" -eq 1
check "not an AVI: the message" says "not an AVI file the writer can follow; nothing was written"
run tav write "$WORK/a.ts" -o "$d/rec.ts"
check "unrecognised bytes: refused" test "$status" -eq 1
check "refused inputs: no file" test -z "$(ls -A "$d")"

# 10. A missing directory: refused, nothing made; --parents makes it and the
# set is written.
d=$WORK/parents && mkdir -p "$d"
run tw "$WORK/a.ts" -o "$d/new/day/rec.ts" --boundary 11M
check "missing directory: refused (exit $status)" test "$status" -eq 1
check "missing directory: the message ($(head -n1 "$WORK/err.txt"))" says "day does not exist: "
check "missing directory: ERROR_PATH_NOT_FOUND" says "$(system_words "(ENOENT, 0x80070003)" "(0x80070003)")"
check "missing directory: nothing was made" test -z "$(ls -A "$d")"
run tw "$WORK/a.ts" -o "$d/new/day/rec.ts" --boundary 11M -p
check "--parents: written (exit $status)" test "$status" -eq 0
check "--parents: the set holds the input in volumes of 11M" \
  test "$(joined "$d/new/day/rec.ts")" = "$(input_sum "$WORK/a.ts")" -a "$(bounded "$d/new/day/rec.ts" "$B11" 3 && echo y)" = y

if [ $windows -eq 1 ]; then
  finish
  exit $?
fi

# 11a. Names of the set that are not the program's: a device node made here
# is refused, links count as files of the set (refused without -y) and -y
# replaces the link itself, never writing through it. The files outside the
# set's directory are hashed around every run.
tree() { (cd "$1" && find . -print0 | sort -z | xargs -0r stat -c '%n %F %s' && find . -type f -print0 | sort -z | xargs -0r sha256sum); }
link_case() {  # label yes(-y or -) expect(refused|written) name setup
  local label=$1 yes=$2 expect=$3 name=$4 setup=$5
  local d=$WORK/names-$label out=$WORK/names-$label-outside
  mkdir -p "$d" "$out" && echo "not the program's" >"$out/keep.ts"
  (cd "$d" && OUT=$out eval "$setup")
  local before_out before_set
  before_out=$(tree "$out")
  before_set=$(tree "$d")
  local flags=(--boundary 11M)
  [ "$yes" = -y ] && flags+=(-y)
  run timeout 60 $TAVWRITE write "$WORK/a.ts" -o "$d/rec.ts" --format mpeg2-ts --registry-base "$RB" --quiet "${flags[@]}"
  if [ "$expect" = refused ]; then
    check "$label: refused (exit $status)" test "$status" -eq 1
    check "$label: the set's directory is unchanged" test "$(tree "$d")" = "$before_set"
  else
    check "$label: written (exit $status)" test "$status" -eq 0
    check "$label: $name is a regular file of the set" test -f "$d/$name" -a ! -L "$d/$name"
    check "$label: the set holds the input" test "$(joined "$d/rec.ts")" = "$(input_sum "$WORK/a.ts")"
  fi
  check "$label: nothing outside the set changed" test "$(tree "$out")" = "$before_out"
}
link_case device-node -y refused rec.ts 'mknod rec.ts c 1 3'
check "device node: the message" says "rec.ts: it is a device; volumes are written as regular files"
check "device node: still a device" test -c "$WORK/names-device-node/rec.ts"
link_case later-device -y refused rec.-vol-02.ts 'mknod rec.-vol-02.ts c 1 3'
link_case later-fifo -y refused rec.-vol-03.ts 'mkfifo rec.-vol-03.ts'
link_case dangling-later - refused rec.-vol-02.ts 'ln -s "$OUT/gone.ts" rec.-vol-02.ts'
check "dangling later link: the message names it" says "rec.-vol-02.ts (volume 2 of the set of"
link_case dangling-later-y -y written rec.-vol-02.ts 'ln -s "$OUT/gone.ts" rec.-vol-02.ts'
link_case outside-later - refused rec.-vol-02.ts 'ln -s "$OUT/keep.ts" rec.-vol-02.ts'
link_case outside-later-y -y written rec.-vol-02.ts 'ln -s "$OUT/keep.ts" rec.-vol-02.ts'
link_case outside-third-y -y written rec.-vol-03.ts 'echo old >rec.ts; ln -s "$OUT/keep.ts" rec.-vol-03.ts'
link_case dangling-first - refused rec.ts 'ln -s "$OUT/gone.ts" rec.ts'
link_case dangling-first-y -y written rec.ts 'ln -s "$OUT/gone.ts" rec.ts'
link_case fifo-link -y refused rec.-vol-02.ts 'mkfifo "$OUT/pipe"; ln -s "$OUT/pipe" rec.-vol-02.ts'
check "link to a FIFO: the message" says "rec.-vol-02.ts: it is a link to a named pipe"

# 11. SIGHUP ends the stream as SIGINT and SIGTERM do.
d=$WORK/hup && mkdir -p "$d"
rm -f "$WORK/live" && mkfifo "$WORK/live"
(cat "$WORK/a.ts"; exec sleep 30) >"$WORK/live" &
producer=$!
$TAVWRITE write - -o "$d/rec.ts" --format mpeg2-ts --boundary 11M --quiet <"$WORK/live" >/dev/null 2>"$WORK/err.txt" &
pid=$!
for _ in $(seq 100); do
  [ "$(volume_files "$d/rec.ts" | wc -l)" -ge 3 ] && break
  sleep 0.1
done
sleep 0.5
kill -HUP "$pid"
wait "$pid"
status=$?
kill "$producer" 2>/dev/null
wait "$producer" 2>/dev/null
if ! says "interrupted"; then
  bad "SIGHUP: the program died of it (exit $status) without ending the stream"
else
  check "SIGHUP: exit 129 (got $status)" test "$status" -eq 129
  check "SIGHUP: says the stream was ended" says "interrupted: the stream was ended"
  total=0
  while read -r v; do total=$((total + $(stat -c %s "$v"))); done < <(volume_files "$d/rec.ts")
  check "SIGHUP: the volumes hold the input's first $total bytes" \
    test "$(joined "$d/rec.ts")" = "$(head -c "$total" "$WORK/a.ts" | sha256sum | cut -d' ' -f1)"
fi

# 12. A file size limit (EFBIG, as a FAT file system past its size answers):
# the system's text for it, and what was written stays.
d=$WORK/efbig && mkdir -p "$d"
run bash -c "trap '' XFSZ; ulimit -f 4096; exec $TAVWRITE write '$WORK/a.ts' -o '$d/rec.ts' --format mpeg2-ts --boundary 11M --quiet"
check "file size limit: exit 1 (got $status)" test "$status" -eq 1
if says "0x80070005)"; then
  bad "file size limit: reported as an access failure"
else
  check "file size limit: ERROR_FILE_TOO_LARGE ($(head -n1 "$WORK/err.txt"))" says "0x800700DF)"
  check "file size limit: no Unknown error" test "$(grep -c 'Unknown error' "$WORK/err.txt")" -eq 0
fi
check "file size limit: says what reached the disk" says "bytes reached the disk in 1 volume"
size=$(stat -c %s "$d/rec.ts")
check "file size limit: the volume is the input's first $size bytes" \
  test "$(head -c "$size" "$WORK/a.ts" | sha256sum)" = "$(sha256sum <"$d/rec.ts")"

finish
