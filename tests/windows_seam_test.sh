#!/bin/sh
# The Windows system layer under wine: the seam test program, then a header
# write that the system fails (strace makes wine's pwrite64 fail with EIO),
# which must end the run with the system's reason and leave the file empty.
#
# Usage: windows_seam_test.sh WINE BUILD_WINDOWS DATA_DIR
set -u

WINE="${1:?usage: windows_seam_test.sh WINE BUILD_WINDOWS DATA_DIR}"
BUILD="$(cd "${2:?usage}" && pwd)"
DATA="$(cd "${3:?usage}" && pwd)"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/orvelan-seam.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$WINE" "$BUILD/seam_test.exe" >seam.out 2>&1 || fail "seam_test.exe: $(grep -v '^ok' seam.out)"

if command -v strace >/dev/null 2>&1; then
    cp "$DATA/geo_50x40.dem" in.dem
    printf '\n1\nin.dem\nout.tga\n' >answers
    # The image's only positional write is its header, written last.
    strace -f -o /dev/null -e inject=pwrite64:error=EIO:when=1 "$WINE" "$BUILD/orvelan2.exe" <answers >out 2>err
    status=$?
    [ "$status" -eq 1 ] || fail "a failed header write: status $status"
    line=$(cat err)
    case "$line" in
    "Cannot finish writing out.tga: "*"; it is left empty.") ;;
    *) fail "a failed header write: standard error: $line" ;;
    esac
    reason=${line#Cannot finish writing out.tga: }
    reason=${reason%; it is left empty.}
    case "$reason" in
    ""|Success|"No error"|"The operation completed successfully") fail "a failed header write gives no reason: $line" ;;
    esac
    [ -f out.tga ] && [ ! -s out.tga ] || fail "a failed header write: out.tga is not empty"
else
    echo "note: no strace, so a failed header write was not tried"
fi

[ "$failures" -eq 0 ] && { echo "PASS"; exit 0; }
echo "$failures check(s) failed"
exit 1
