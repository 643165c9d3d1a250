#!/usr/bin/env bash
# The program's failure lines on POSIX, one per condition: the C library's
# text for the errno behind the failure, its name and the code the writer
# answered. Then `settings` without a change, which leaves the store as it
# was: a missing store stays missing, an existing one byte for byte the same.
#
# Cases that need root (mounts) are skipped with their reason without it.
set -uo pipefail
. "$(dirname "$0")/e2e_lib.sh"

if ! command -v ffmpeg >/dev/null || ! writer_available; then
  echo "this build has no writer (or ffmpeg is missing): skipped"
  exit 77
fi

skip() { printf 'SKIP %s\n' "$*"; note "skipped: $*"; }
run() {  # command...: status in $status, messages in $WORK/err.txt
  "$@" >"$WORK/out.txt" 2>"$WORK/err.txt"
  status=$?
}
# The run failed with exit 1 and `line` among its messages.
said() {  # what line
  if [ "$status" -ne 1 ]; then
    bad "$1: exit $status, wanted 1 ($(head -n1 "$WORK/err.txt"))"
  elif grep -qxF -- "$2" "$WORK/err.txt"; then
    ok "$1"
  else
    bad "$1: said '$(tr '\n' '|' <"$WORK/err.txt")', wanted the line '$2'"
  fi
}
mounted() {  # kind size point: a tmpfs of `size` MiB, read-only with kind "ro"
  [ "$(id -u)" -eq 0 ] || return 1
  mkdir -p "$3"
  mount -t tmpfs -o "size=$2m" tavmsg "$3" || return 1
  MOUNTS+=("$3")
  [ "$1" = ro ] && { mount -o remount,ro "$3" || return 1; }
  return 0
}

make_mpeg2 "$WORK/in.mpg" 20
make_avi "$WORK/in.avi" 20 -c:v mjpeg -q:v 2
B=$((12 * 1024 * 1024))
echo x >"$WORK/afile"
mkdir -p "$WORK/adir"

run tav write "$WORK/none.mpg" -o "$WORK/o1.mpg"
said "missing input" "tavwrite: cannot open $WORK/none.mpg: No such file or directory (ENOENT, 0x80070002)"
run tav write "$WORK/no/none.mpg" -o "$WORK/o2.mpg"
said "input in a missing directory" \
  "tavwrite: cannot open $WORK/no/none.mpg: No such file or directory (ENOENT, 0x80070003)"
run tav write "$WORK/in.mpg" -o "$WORK/afile/rec.mpg"
said "output below a plain file" "tavwrite: cannot create $WORK/afile/rec.mpg: Not a directory (ENOTDIR, 0x80070003)"
run tav write "$WORK/adir" -o "$WORK/o3.mpg"
said "directory as input" "tavwrite: cannot open $WORK/adir: Is a directory (EISDIR, 0x8007010B)"
run tav volumes "$WORK/adir"
said "directory as the set to list" "tavwrite: cannot list $WORK/adir: Is a directory (EISDIR, 0x8007010B)"
if mounted ro 1 "$WORK/ro"; then
  run tav write "$WORK/in.mpg" -o "$WORK/ro/rec.mpg"
  said "read-only directory" "tavwrite: cannot create $WORK/ro/rec.mpg: Read-only file system (EROFS, 0x80070013)"
else
  skip "read-only directory: cannot mount a read-only tmpfs"
fi

if mounted rw 8 "$WORK/full"; then
  run tav write "$WORK/in.mpg" -o "$WORK/full/rec.mpg" --boundary "$B" --quiet
  said "full disk, program stream" "tavwrite: cannot write $WORK/full/rec.mpg: No space left on device (ENOSPC, 0x80070070)"
  rm -f "$WORK"/full/*
  run tav write "$WORK/in.avi" -o "$WORK/full/rec.avi" --boundary "$B" --quiet
  said "full disk, AVI" "tavwrite: cannot write $WORK/full/rec.avi: No space left on device (ENOSPC, 0x80070070)"
else
  skip "full disk: cannot mount a small tmpfs"
fi

d=$WORK/efbig && mkdir -p "$d"
run bash -c "trap '' XFSZ; ulimit -f 2048; exec $TAVWRITE write '$WORK/in.mpg' -o '$d/rec.mpg' --boundary $B --quiet"
said "file size limit" "tavwrite: cannot write $d/rec.mpg: File too large (EFBIG, 0x800700DF)"
run bash -c "trap '' XFSZ; ulimit -f 2048; exec $TAVWRITE write '$WORK/in.avi' -o '$d/rec.avi' --boundary $B --quiet"
said "file size limit, AVI" "tavwrite: cannot write $d/rec.avi: File too large (EFBIG, 0x800700DF)"

# Two writers of one set: the second meets the first's share mode.
d=$WORK/shared && mkdir -p "$d"
rm -f "$WORK/live" && mkfifo "$WORK/live"
(head -c 1000000 "$WORK/in.mpg"; exec sleep 30) >"$WORK/live" &
producer=$!
$TAVWRITE write - -o "$d/rec.mpg" --format mpeg2-ps --quiet <"$WORK/live" >/dev/null 2>&1 &
first=$!
for _ in $(seq 100); do
  [ "$(stat -c %s "$d/rec.mpg" 2>/dev/null || echo 0)" -gt 0 ] && break
  sleep 0.1
done
run tav write "$WORK/in.mpg" -o "$d/rec.mpg" -y --quiet
said "sharing violation" "tavwrite: cannot create $d/rec.mpg: Device or resource busy (EBUSY, 0x80070020)"
kill "$producer" 2>/dev/null
wait "$producer" "$first" 2>/dev/null

# A regular input that another program cuts while it is read. The writer is
# held at a known point: its stderr is a pipe of one page, full before it
# starts, so its line for volume 2 blocks it; the input is then cut 1 MiB
# behind what it has read, and the pipe drained. Exit 0, the volumes hold
# what was read, and one warning line names both sizes.
case $TAVWRITE in
  *wine*) skip "input that shrinks: the writer is held through /proc, which a Windows run does not show" ;;
  *)
    cp "$WORK/in.mpg" "$WORK/shrinking.mpg"
    mkdir -p "$WORK/shrink"
    python3 - "$WORK/shrinking.mpg" "$WORK/shrink/rec.mpg" "$B" "$WORK/shrink.err" "$WORK/shrink.facts" $TAVWRITE <<'PY'
import fcntl, os, subprocess, sys, time
source, output, boundary, errors, facts, program = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6:]
size = os.path.getsize(source)
read_end, write_end = os.pipe()
fcntl.fcntl(write_end, 1031, 4096)  # F_SETPIPE_SZ: one page
os.set_blocking(write_end, False)
filler = 0
try:
    while True:
        filler += os.write(write_end, b'.' * 4096)
except BlockingIOError:
    pass
os.set_blocking(write_end, True)
writer = subprocess.Popen(program + ['write', source, '-o', output, '--boundary', boundary],
                          stdout=subprocess.DEVNULL, stderr=write_end)
os.close(write_end)
# Blocked in its first line: the input's position stays where it is.
position, stable = -1, 0
for _ in range(3000):
    time.sleep(0.01)
    fd = next((f for f in os.listdir(f'/proc/{writer.pid}/fd')
               if os.path.realpath(f'/proc/{writer.pid}/fd/{f}') == os.path.realpath(source)), None)
    if fd is None:
        continue
    now = int(open(f'/proc/{writer.pid}/fdinfo/{fd}').read().split('pos:')[1].split()[0])
    stable = stable + 1 if now == position else 0
    position = now
    if stable >= 20:
        break
cut = position + (1 << 20)
os.truncate(source, cut)
said = b''
while True:
    piece = os.read(read_end, 65536)
    if not piece:
        break
    said += piece
status = writer.wait()
open(errors, 'wb').write(said[filler:])
open(facts, 'w').write(f'status={status}\nsize={size}\nposition={position}\ncut={cut}\n')
PY
    status=$(fact status "$WORK/shrink.facts")
    size=$(fact size "$WORK/shrink.facts")
    cut=$(fact cut "$WORK/shrink.facts")
    check "input that shrinks: exit 0 (got $status)" test "$status" = 0
    check "input that shrinks: held before its end ($(fact position "$WORK/shrink.facts") of $size bytes read)" \
      test "$cut" -lt "$size"
    check "input that shrinks: one warning line ($(warning_lines "$WORK/shrink.err"))" test "$(warning_lines "$WORK/shrink.err")" = 1
    check "input that shrinks: the line names both sizes" grep -qxF "tavwrite: warning: $WORK/shrinking.mpg shrank while it was read: $size bytes when it was opened, $cut bytes read; the volumes hold what was read" "$WORK/shrink.err"
    volumes=0
    for v in "$WORK/shrink/rec.mpg" "$WORK"/shrink/rec.-vol-*.mpg; do [ -f "$v" ] && volumes=$((volumes + $(stat -c %s "$v"))); done
    check "input that shrinks: the volumes hold what was read (at least $cut bytes: $volumes)" test "$volumes" -ge "$cut"
    ;;
esac

# settings without a change stores nothing.
export TAVWRITE_USER_REGISTRY="$WORK/store/user.reg"
for args in "" "--registry-base Software\\Other" "--output $WORK/show.mpg"; do
  # shellcheck disable=SC2086
  run tav settings $args
  check "settings $args: shown (exit $status)" test "$status" -eq 0 -a -s "$WORK/out.txt"
  check "settings $args: no store was made" test ! -e "$WORK/store"
done
run tav settings --boundary 20M
check "settings --boundary 20M: stored" test -f "$TAVWRITE_USER_REGISTRY"
listing() { (cd "$WORK/store" && ls -A && sha256sum ./*); }
before=$(listing)
touch -d 2001-01-01 "$TAVWRITE_USER_REGISTRY"
B20=$((20 * 1024 * 1024))
while IFS='|' read -r args shown; do
  # shellcheck disable=SC2086
  run tav settings $args
  check "settings $args: shows $shown" grep -qx "Max File Size          $shown bytes" "$WORK/out.txt"
  check "settings $args: the store is as it was" test "$(listing)" = "$before"
done <<TABLE
|$B20
--output $WORK/show.mpg|$B20
--registry-base Software\\Other|4261412863
TABLE
check "settings: the store was not rewritten" test "$(stat -c %Y "$TAVWRITE_USER_REGISTRY")" = "$(date -d 2001-01-01 +%s)"

finish
