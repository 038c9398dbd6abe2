#!/bin/sh
# Files past 2 GiB: a DEM at the start of a sparse 2.2 GB file converts to the
# same console text and image as the DEM alone, and an existing 2.2 GB output
# is replaced by the image. A 32-bit build without 64-bit file offsets
# answers "Cannot open" to both; run this with such a build's converter too.
#
# Usage: large_file_test.sh CONVERTER FIXTURE_DEM   (exit 77 when the folder cannot hold the sparse files)
set -u
. "$(dirname "$0")/emulator.sh"
BIN="$(cd "$(dirname "${1:?usage: large_file_test.sh CONVERTER FIXTURE_DEM}")" && pwd)/$(basename "$1")"
FIXTURE="$(cd "$(dirname "${2:?}")" && pwd)/$(basename "$2")"
# 2.2 GB: past both 2^31 (a signed 32-bit off_t) and the 2 GiB of 32-bit stat.
BIG=2200000000
ROOT="$(mktemp -d "${TMPDIR:-/tmp}/orvelan-large.XXXXXX")"
trap 'rm -rf "$ROOT"' EXIT
cd "$ROOT" || exit 1

# Only a folder that cannot hold a sparse file of that size is a reason to
# skip, and a file of the test's own making shows it: truncate's own words
# say which limit it met.
if ! why="$(truncate -s "$BIG" probe 2>&1)"; then
    echo "skipped: $ROOT cannot hold a sparse $BIG-byte file: $why"
    exit 77
fi
rm -f probe
# The copies keep the fixture's mode, read-only in a read-only source tree:
# this test grows one of them, so it makes them writable.
cp "$FIXTURE" small.dem && cp "$FIXTURE" big.dem && chmod u+w small.dem big.dem || exit 1
truncate -s "$BIG" big.dem big.tga || { echo "FAIL: the copies cannot be grown to $BIG bytes"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# File names hold at most 39 characters, and the console does not echo them.
run() { printf '1\n%s\n%s\n' "$1" "$2" | emulated "$BIN" >"$2.txt" 2>&1; }

run small.dem small.tga || fail "the DEM alone: $(tail -n 3 small.tga.txt)"
# Each line: input | output | what it shows.
while IFS='|' read -r input output what; do
    [ -n "$input" ] || continue
    run "$input" "$output" || { fail "$what: exit status $?: $(grep -m1 -i 'cannot' "$output.txt")"; continue; }
    cmp -s small.tga.txt "$output.txt" || fail "$what: the console text differs from the DEM alone's"
    cmp -s small.tga "$output" || fail "$what: the image differs from the DEM alone's"
done <<'CASES'
big.dem|from-big.tga|a DEM at the start of a 2.2 GB file
small.dem|big.tga|an existing 2.2 GB output
CASES

[ "$failures" = 0 ] && echo "large files: the DEM in a 2.2 GB file and a 2.2 GB output work as small ones"
[ "$failures" = 0 ]
