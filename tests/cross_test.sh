#!/bin/sh
# Runs the cross builds here: every GoogleTest binary of the aarch64 tree and
# the extended type's digest under qemu (its end-to-end binaries start the
# aarch64 converter and DEM generator under qemu too, see tests/CMakeLists.txt)
# and the Windows digest, then the end-to-end tests of the converter (the
# native test binaries listed in NATIVE_BUILD/tests/end_to_end_tests.txt, each
# converter run through qemu-aarch64 or wine). Same console text and image
# bytes as the native build. An i686 tree, when there is one, runs every test
# of its own here natively.
#
#   tests/cross_test.sh NATIVE_BUILD AARCH64_BUILD WINDOWS_BUILD [I686_BUILD]
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
NATIVE=$(cd "${1:?usage}" && pwd)
AARCH64=$(cd "${2:?usage}" && pwd)
WINDOWS=$(cd "${3:?usage}" && pwd)
I686=${4:-}
QEMU="qemu-aarch64 -L /usr/aarch64-linux-gnu"
WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine || echo wine64)
WINESERVER=$(dirname "$WINE")/wineserver
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver || echo wineserver)

failed=0
step() {
    printf '\n== %s\n' "$1"
    shift
    if "$@"; then echo "   passed"; else echo "   FAILED"; failed=1; fi
}

# One wine prefix for the whole run, made fresh and removed at the end: its
# first start takes several seconds, every later one a fraction of that. The
# wine server is started first and kept for the whole run: a server that a
# converter run started would hold that run's output pipes open until it
# exits, seconds later.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/orvelan-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all
trap '"$WINESERVER" -k >/dev/null 2>&1; rm -rf "$WINEPREFIX"' EXIT
"$WINESERVER" -p </dev/null >/dev/null 2>&1
$WINE cmd /c exit </dev/null >/dev/null 2>&1 || true

# The aarch64 tree's toolchain file puts qemu before each of its test programs.
if [ -f "$AARCH64/CTestTestfile.cmake" ]; then
    step "aarch64: unit and end-to-end tests under qemu" \
        sh -c 'cd "$1" && ctest --output-on-failure -j "$2" -L "^(unit|end_to_end)$"' sh \
        "$AARCH64" "$(nproc 2>/dev/null || echo 2)"
else
    echo "tests/cross_test.sh: $AARCH64 has no tests: configure it with GoogleTest built for aarch64 (make test-cross)" >&2
    failed=1
fi
step "windows: extended digest" $WINE "$WINDOWS/extended_digest.exe"
step "windows: the system layer" "$(dirname "$0")/windows_seam_test.sh" "$WINE" "$WINDOWS" "$(dirname "$0")/data"
LIST="$NATIVE/tests/end_to_end_tests.txt"
[ -s "$LIST" ] || { echo "tests/cross_test.sh: no $LIST: configure $NATIVE with the tests" >&2; exit 1; }
# The memcheck check belongs to the memcheck runs alone.
for t in $(cat "$LIST"); do
    step "aarch64: $t" env ORVELAN_CONVERTER="$QEMU $AARCH64/orvelan2" \
        "$NATIVE/tests/$t" --gtest_brief=1 --gtest_filter=-Memcheck.*
done
for t in $(cat "$LIST"); do
    step "windows: $t" env ORVELAN_CONVERTER="$WINE $WINDOWS/orvelan2.exe" ORVELAN_PLATFORM=windows \
        "$NATIVE/tests/$t" --gtest_brief=1 --gtest_filter=-Memcheck.*
done
step "windows: UTF-8 file names" "$HERE/windows_names_test.sh" "$WINE" "$WINDOWS/orvelan2.exe" "$HERE/data"
step "windows: stops and the locks" "$HERE/windows_stops_test.sh" "$WINE" "$WINDOWS/orvelan2.exe" "$HERE/data"
# The fault tests' Python: ORVELAN_PYTHON, else the first with Pillow of the
# native tree's (found as tests/CMakeLists.txt finds it), Debian's and the
# one on PATH; else the first of these, and the image checks are skipped.
PYTHON=${ORVELAN_PYTHON:-}
if [ -z "$PYTHON" ]; then
    for p in "$(sed -n 's/^ORVELAN_PYTHON:FILEPATH=//p' "$NATIVE/CMakeCache.txt" 2>/dev/null)" \
             /usr/bin/python3 "$(command -v python3)"; do
        case "$p" in ""|*NOTFOUND) continue ;; esac
        [ -x "$p" ] || continue
        [ -n "$PYTHON" ] || PYTHON=$p
        if "$p" -c 'import PIL' 2>/dev/null; then PYTHON=$p; break; fi
    done
fi
# Of the output fault tests, the two with cases for Windows: its device names
# and the null device, and the files that hold no DEM.
for t in output_kinds_test not_a_dem_test; do
    step "windows: $t" env ORVELAN_CONVERTER="$WINE $WINDOWS/orvelan2.exe" ORVELAN_PLATFORM=windows \
        "${PYTHON:-python3}" "$HERE/$t.py" "$WINDOWS/orvelan2.exe" "$NATIVE/demgen"
done
if [ -n "$I686" ] && [ -f "$I686/CTestTestfile.cmake" ]; then
    step "i686: every test" "$HERE/ctest.sh" "$I686" -j "$(nproc 2>/dev/null || echo 2)" -LE memcheck
elif [ -n "$I686" ]; then
    printf '\n== i686\n   skipped: no tests in %s (g++ -m32 cannot link here: install g++-12-multilib)\n' "$I686"
fi
exit $failed
