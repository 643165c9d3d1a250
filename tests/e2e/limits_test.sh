#!/usr/bin/env bash
# The program at the edges of what it is given: repair of a set that is
# still being written, output paths as long as the system allows and
# longer, settings stores of other shapes (deeply nested, the registry
# editor's UTF-16 export), an interrupt after a few bytes, and standard
# output on a full device. Where safety is the point, the files outside the
# set are hashed before and after.
#
# POSIX only: the limits, the store files and /dev/full are the POSIX
# system's.
set -uo pipefail
. "$(dirname "$0")/e2e_lib.sh"

if ! command -v ffmpeg >/dev/null || ! writer_available; then
  echo "this build has no writer (or ffmpeg is missing): skipped"
  exit 77
fi

B11=$((11 * 1024 * 1024))
head -c $((2 * 1024 * 1024)) /dev/urandom >"$WORK/small.ts"
# sha256 of every file below a directory, by name.
disk() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0r sha256sum); }
joined() { volume_files "$1" | while read -r v; do cat "$v"; done | sha256sum | cut -d' ' -f1; }
input_sum() { sha256sum "$1" | cut -d' ' -f1; }
run() {  # command...: status in $status, messages in $WORK/err.txt
  "$@" >"$WORK/out.txt" 2>"$WORK/err.txt"
  status=$?
}
says() { grep -qF -- "$1" "$WORK/err.txt"; }

# 1. repair of a set while a recording still writes it: refused with the
# sharing violation a second writer gets; nothing in the directory changes,
# and the recording ends whole.
make_avi "$WORK/in.avi" 6 -vf noise=alls=20:allf=t -s 640x480 -c:v mpeg4 -q:v 2 -g 12
d=$WORK/live-set && mkdir -p "$d"
echo "the user's" >"$d/notes.txt"
rm -f "$WORK/live" && mkfifo "$WORK/live"
(head -c $((13 * 1024 * 1024)) "$WORK/in.avi"; sleep 4; tail -c +$((13 * 1024 * 1024 + 1)) "$WORK/in.avi") >"$WORK/live" &
producer=$!
$TAVWRITE write - -o "$d/rec.avi" --boundary "$B11" --quiet <"$WORK/live" >/dev/null 2>"$WORK/writer.txt" &
writer=$!
for _ in $(seq 100); do
  [ "$(stat -c %s "$d/rec.-vol-02.avi" 2>/dev/null || echo 0)" -gt 0 ] && break
  sleep 0.1
done
before=$(disk "$d")
run tav repair "$d/rec.avi"
after=$(disk "$d")
wait "$producer"
wait "$writer"
writer_status=$?
check "repair while writing: refused (exit $status)" test "$status" -eq 1
check "repair while writing: the sharing code ($(head -n1 "$WORK/err.txt"))" says "0x80070020); nothing was changed"
check "repair while writing: the directory as it was" test "$before" = "$after"
check "repair while writing: no work directory left" test -z "$(ls -A "$d" | grep tavwrite-repair)"
check "repair while writing: the recording ends well (exit $writer_status)" test "$writer_status" -eq 0
run tav repair "$d/rec.avi"
check "repair after the recording: nothing to do ($(head -n1 "$WORK/err.txt"))" says "every volume is finished already"
# A recording killed right after it opened a volume leaves that volume
# empty (its headers go out with its first data): volumes flags it, and
# repair rebuilds the set without it.
count=$(volume_files "$d/rec.avi" | wc -l)
: >"$d/rec.-vol-0$((count + 1)).avi"
run tav volumes "$d/rec.avi"
check "an empty last volume: volumes says no data" test "$(grep -c '  no data$' "$WORK/out.txt")" -eq 1
run tav repair "$d/rec.avi"
check "an empty last volume: repair rebuilds the set (exit $status)" test "$status" -eq 0
check "an empty last volume: gone after repair ($(volume_files "$d/rec.avi" | wc -l) volumes)" \
  test "$(volume_files "$d/rec.avi" | wc -l)" -eq "$count"
run tav volumes "$d/rec.avi"
check "an empty last volume: every volume holds data after repair" test "$(grep -c 'no data' "$WORK/out.txt")" -eq 0

# 2. Output paths up to the system's limits (PATH_MAX less its terminator,
# NAME_MAX a name) are written; longer ones are refused before anything is
# made, with the limit named.
deep=$WORK/long
while [ $((${#deep} + 201)) -lt 3900 ]; do deep=$deep/$(printf 'd%.0s' $(seq 200)); done
mkdir -p "$deep"
stem=$(printf 'n%.0s' $(seq $((4095 - ${#deep} - 1 - 3))))
out="$deep/$stem.ts"
check "a path of 4095 characters (${#out})" test "${#out}" -eq 4095
run tav write "$WORK/small.ts" -o "$out" --format mpeg2-ts --quiet
check "a path of 4095 characters: written (exit $status)" test "$status" -eq 0
check "a path of 4095 characters: the volume is the input" test "$(input_sum "$out")" = "$(input_sum "$WORK/small.ts")"
check "a path of 4095 characters: listed by its whole name" grep -qF "  1  $out " "$WORK/out.txt"
before=$(disk "$WORK/long")
run tav write "$WORK/small.ts" -o "${out%.ts}x.ts" --format mpeg2-ts --quiet
check "a path of 4096 characters: refused (exit $status)" test "$status" -eq 1
check "a path of 4096 characters: says the limit" says "the path is 4096 characters, more than the 4095 this system opens (ENAMETOOLONG, 0x800700CE); nothing was written"
name=$(printf 'm%.0s' $(seq 253)).ts
run tav write "$WORK/small.ts" -o "$WORK/long/$name" --format mpeg2-ts --quiet
check "a name of 256 characters: refused (exit $status)" test "$status" -eq 1
check "a name of 256 characters: says the limit" says "is 256 characters, more than the 255 of a name"
check "names past the limits: nothing was made" test "$(disk "$WORK/long")" = "$before"

# 3. The stored settings are only read by write: a store of deeply nested
# keys keeps its bytes (a write once rewrote such a store of 4 KB into
# 4 MB), and so does the registry editor's UTF-16 export, whose boundary
# applies; settings --boundary writes the export back as UTF-16 with CR LF.
export TAVWRITE_USER_REGISTRY="$WORK/nested.reg"
python3 - "$TAVWRITE_USER_REGISTRY" <<'EOF'
import sys
path = "HKEY_CURRENT_USER" + "".join("\\Key%04d" % i for i in range(500))
open(sys.argv[1], "w").write("Windows Registry Editor Version 5.00\n\n[" + path + "]\n\"V\"=dword:00000001\n")
EOF
nested=$(sha256sum <"$TAVWRITE_USER_REGISTRY")
d=$WORK/stores && mkdir -p "$d"
run tav write "$WORK/small.ts" -o "$d/nested.ts" --format mpeg2-ts --quiet
check "a nested store: write succeeds (exit $status)" test "$status" -eq 0
check "a nested store: its bytes are kept ($(stat -c %s "$TAVWRITE_USER_REGISTRY") bytes)" test "$(sha256sum <"$TAVWRITE_USER_REGISTRY")" = "$nested"
export TAVWRITE_USER_REGISTRY="$WORK/export.reg"
python3 - "$TAVWRITE_USER_REGISTRY" <<'EOF'
import sys
text = ("Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Vantrel\\Common\\File]\r\n"
        "\"FileBoundary\"=\"12582912\"\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Gr\u00fc\u00dfe]\r\n\"Name\"=\"caf\u00e9\"\r\n")
open(sys.argv[1], "wb").write(b"\xff\xfe" + text.encode("utf-16-le"))
EOF
exported=$(sha256sum <"$TAVWRITE_USER_REGISTRY")
run tav settings
check "a UTF-16 export: read ($(grep 'Max File Size' "$WORK/out.txt"))" grep -q "Max File Size *12582912 bytes" "$WORK/out.txt"
head -c $((30 * 1024 * 1024)) /dev/urandom >"$WORK/big.ts"
run tav write "$WORK/big.ts" -o "$d/export.ts" --format mpeg2-ts --quiet
check "a UTF-16 export: write succeeds (exit $status)" test "$status" -eq 0
check "a UTF-16 export: its boundary applies ($(volume_files "$d/export.ts" | wc -l) volumes)" test "$(volume_files "$d/export.ts" | wc -l)" -eq 3
check "a UTF-16 export: write keeps its bytes" test "$(sha256sum <"$TAVWRITE_USER_REGISTRY")" = "$exported"
run tav settings --boundary 20M
check "a UTF-16 export: settings --boundary stores (exit $status)" test "$status" -eq 0
check "a UTF-16 export: still UTF-16 after it" test "$(head -c 2 "$TAVWRITE_USER_REGISTRY" | od -An -tx1 | tr -d ' ')" = fffe
check "a UTF-16 export: the change and the other key are there" \
  test "$(tail -c +3 "$TAVWRITE_USER_REGISTRY" | iconv -f UTF-16LE -t UTF-8 | grep -c -e '"FileBoundary"="20971520"' -e '"Name"="café"')" -eq 2
check "a UTF-16 export: every line ends in CR LF" \
  test "$(tail -c +3 "$TAVWRITE_USER_REGISTRY" | iconv -f UTF-16LE -t UTF-8 | grep -vc $'\r$')" -eq 0
export TAVWRITE_USER_REGISTRY="$WORK/user.reg"

# 4. An interrupt after a few bytes says what arrived.
rm -f "$WORK/live" && mkfifo "$WORK/live"
(head -c 100 "$WORK/small.ts"; exec sleep 10) >"$WORK/live" &
producer=$!
$TAVWRITE write - -o "$d/cut.ts" <"$WORK/live" >/dev/null 2>"$WORK/err.txt" &
pid=$!
sleep 1
kill -INT "$pid"
wait "$pid"
status=$?
kill "$producer" 2>/dev/null
wait "$producer" 2>/dev/null
check "interrupted after 100 bytes: exit 130 (got $status)" test "$status" -eq 130
check "interrupted after 100 bytes: says so ($(head -n1 "$WORK/err.txt"))" says "interrupted after 100 bytes of input arrived"

# 5. Standard output on a full device: the listing is lost, which is a
# failure; the volumes written stay.
run tav write "$WORK/small.ts" -o "$d/full.ts" --format mpeg2-ts --quiet
status=0
$TAVWRITE write "$WORK/small.ts" -o "$d/full2.ts" --format mpeg2-ts --quiet >/dev/full 2>"$WORK/err.txt" || status=$?
check "write to a full standard output: exit 1 (got $status)" test "$status" -eq 1
check "write to a full standard output: says why" says "cannot write the volume list of $d/full2.ts: No space left on device (ENOSPC, 0x80070070)"
check "write to a full standard output: the volume stays" test "$(input_sum "$d/full2.ts")" = "$(input_sum "$WORK/small.ts")"
status=0
$TAVWRITE volumes "$d/full.ts" >/dev/full 2>"$WORK/err.txt" || status=$?
check "volumes to a full standard output: exit 1 (got $status)" test "$status" -eq 1
check "volumes to a full standard output: says why" says "No space left on device (ENOSPC, 0x80070070)"

finish
