#!/bin/sh
# Runs the cross builds here. Each Linux cross tree runs its whole suite:
# ctest starts its test programs under the emulator its toolchain file names
# (qemu), and the tests start the converter and the DEM generator under it too
# (see tests/CMakeLists.txt); a tree whose programs run here natively (i686)
# runs them as they are. The Windows tree's unit and end-to-end tests run
# under wine (each end-to-end binary a Windows program that starts the
# Windows converter), then the end-to-end tests of the native tree (the test binaries listed in
# NATIVE_BUILD/tests/end_to_end_tests.txt) with each converter run of the
# Windows build under wine: the same console text and image bytes as the
# native build.
#
#   tests/cross_test.sh NATIVE_BUILD WINDOWS_BUILD WINDOWS_TESTS_BUILD [LINUX_TREE...]
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
NATIVE=$(cd "${1:?usage}" && pwd)
WINDOWS=$(cd "${2:?usage}" && pwd)
WINDOWS_TESTS=${3:?usage}
shift 3
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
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

# wine's loader sits at a fixed address, and the kernel starts its heap at a
# random place above it. Now and then the heap takes the page at which wine
# maps the data that every Windows program shares with the system, and that
# program does not start ("failed to map the shared user data"): the test
# that started it fails for nothing the converter did. Every run under wine
# goes without address randomisation (setarch -R, which the programs that
# wine starts inherit), which keeps the heap just past the loader.
FIXED_LAYOUT=""
setarch -R true 2>/dev/null && FIXED_LAYOUT="setarch -R"
windows_step() {
    what=$1
    shift
    step "$what" $FIXED_LAYOUT "$@"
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
$FIXED_LAYOUT $WINE cmd /c exit </dev/null >/dev/null 2>&1 || true

# Every test of each Linux tree, with the reasons of what it skipped.
for tree in "$@"; do
    if [ -f "$tree/CTestTestfile.cmake" ]; then
        step "$(basename "$tree"): every test" "$HERE/ctest.sh" "$tree" -j "$JOBS"
    else
        printf '\n== %s\n   skipped: no tests in %s (its cross compiler is missing here, see make help)\n' \
            "$(basename "$tree")" "$tree"
    fi
done
# The Windows tree's tests: ctest runs each under wine (the toolchain file of
# the tree names it).
if [ -f "$WINDOWS_TESTS/CTestTestfile.cmake" ]; then
    windows_step "windows: unit and end-to-end tests under wine" "$HERE/ctest.sh" "$WINDOWS_TESTS" -j "$JOBS"
else
    echo "tests/cross_test.sh: $WINDOWS_TESTS has no tests: configure it with GoogleTest built for Windows (make test-cross)" >&2
    failed=1
fi
windows_step "windows: extended digest" $WINE "$WINDOWS/extended_digest.exe"
windows_step "windows: the system layer" "$(dirname "$0")/windows_seam_test.sh" "$WINE" "$WINDOWS" "$(dirname "$0")/data"
LIST="$NATIVE/tests/end_to_end_tests.txt"
[ -s "$LIST" ] || { echo "tests/cross_test.sh: no $LIST: configure $NATIVE with the tests" >&2; exit 1; }
# The memcheck check belongs to the memcheck runs alone.
for t in $(cat "$LIST"); do
    windows_step "windows: $t" env ORVELAN_EMULATOR="$WINE" ORVELAN_CONVERTER="$WINDOWS/orvelan2.exe" ORVELAN_PLATFORM=windows \
        "$NATIVE/tests/$t" --gtest_brief=1 --gtest_filter=-Memcheck.*
done
windows_step "windows: UTF-8 file names" "$HERE/windows_names_test.sh" "$WINE" "$WINDOWS/orvelan2.exe" "$HERE/data"
windows_step "windows: stops and the locks" "$HERE/windows_stops_test.sh" "$WINE" "$WINDOWS/orvelan2.exe" "$HERE/data"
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
    windows_step "windows: $t" env ORVELAN_EMULATOR="$WINE" ORVELAN_CONVERTER="$WINDOWS/orvelan2.exe" ORVELAN_PLATFORM=windows \
        "${PYTHON:-python3}" "$HERE/$t.py" "$WINDOWS/orvelan2.exe" "$NATIVE/demgen"
done
exit $failed
