#!/bin/sh
# Runs a Windows program under Debian's wine64 in the prefix of this run
# (WINEPREFIX, made fresh by the test script), quietly.
: "${WINEPREFIX:=${TMPDIR:-/tmp}/tavwrite-wineprefix}"
export WINEPREFIX
export WINEDEBUG=-all
WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE=wine64
exec "$WINE" "$@"
