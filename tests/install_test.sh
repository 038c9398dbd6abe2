#!/bin/sh
# The manual page and the install: the page renders without a groff warning
# and its header shows the project's version, as the README does; `make
# install` puts the converter, the page, the README, the licence and the
# sample DEM under DESTDIR/usr; the installed page reads with man and the
# installed converter converts a DEM. A packager's own `cmake --install` with
# another DESTDIR and prefix puts them in the GNU places under that prefix,
# and does not change what `make uninstall` removes: the files of the last
# `make install`, under its DESTDIR, with the directories it made that are
# left empty, and nothing when another DESTDIR is given. The test targets
# leave build/ alone, `make build` configures a tree without warnings as
# errors, and `make help` has a line for every target the Makefile declares.
#
# Usage: install_test.sh SOURCE_DIR BUILD_DIR FIXTURE_DEM VERSION   (exit 77 when groff or man is missing)
set -u
. "$(dirname "$0")/emulator.sh"
SRC="${1:?usage: install_test.sh SOURCE_DIR BUILD_DIR FIXTURE_DEM VERSION}"
BUILD="${2:?}"
FIXTURE="${3:?}"
VERSION="${4:?}"
PAGE="$SRC/doc/orvelan2.1"
command -v groff >/dev/null 2>&1 || { echo "skipped: groff not found: install groff-base"; exit 77; }
command -v man >/dev/null 2>&1 || { echo "skipped: man not found: install man-db"; exit 77; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

warnings="$(groff -man -ww -z "$PAGE" 2>&1)"
[ -z "$warnings" ] || fail "groff warns about $PAGE: $warnings"
grep -q "^\.TH ORVELAN2 1 [^ ]* \"orvelan2 $VERSION\" " "$PAGE" || fail "the .TH line of $PAGE does not show orvelan2 $VERSION"
sed -n '/^## Install/,/^## /p' "$SRC/README.md" | grep -q "$VERSION" || fail "README.md's Install section does not show $VERSION"

ROOT="$(mktemp -d "${TMPDIR:-/tmp}/orvelan-install.XXXXXX")"
trap 'rm -rf "$ROOT"' EXIT
# The outer make's job server and flags are not this make's.
mk() { env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u DESTDIR -u PREFIX make -C "$SRC" BUILD="$BUILD" "$@"; }

# DESTDIR holds an empty usr/bin and another page in usr/share/man/man1
# before the install: those directories are not the install's to remove. The
# install runs twice, and the second keeps what the first made.
mkdir -p "$ROOT/dest/usr/bin" "$ROOT/dest/usr/share/man/man1"
: >"$ROOT/dest/usr/share/man/man1/other.1"
for run in first second; do
    mk install PREFIX=/usr DESTDIR="$ROOT/dest" >"$ROOT/install.log" 2>&1 ||
        fail "make install, $run run: $(cat "$ROOT/install.log")"
done
BIN="$ROOT/dest/usr/bin/orvelan2"
MAN="$ROOT/dest/usr/share/man/man1/orvelan2.1"
DOC="$ROOT/dest/usr/share/doc/orvelan2"
[ -x "$BIN" ] || fail "no executable $BIN"
[ -f "$MAN" ] || fail "no page $MAN"
cmp -s "$MAN" "$PAGE" || fail "the installed page is not doc/orvelan2.1"
for f in README.md LICENSE examples/sample.dem; do
    cmp -s "$DOC/$(basename $f)" "$SRC/$f" || fail "make install: no $f in DESTDIR/usr/share/doc/orvelan2"
done

rendered="$(MANPAGER=cat MANWIDTH=80 man -l "$MAN" 2>/dev/null)"
[ -n "$rendered" ] || fail "man -l $MAN shows nothing"

# File names hold at most 39 characters: the fixture is linked under a short name.
mkdir "$ROOT/run"
ln -s "$FIXTURE" "$ROOT/run/in.dem"
(cd "$ROOT/run" && printf '1\nin.dem\nout.tga\n' | emulated "$BIN" >/dev/null) || fail "the installed converter failed"
# 50 profiles of 40 samples: 786 bytes of header and colour map, then the pixels.
size="$(wc -c <"$ROOT/run/out.tga" 2>/dev/null || echo none)"
[ "$size" = $((786 + 50 * 40)) ] || fail "out.tga has $size bytes, expected $((786 + 50 * 40))"

DESTDIR="$ROOT/pkg" cmake --install "$BUILD" --prefix /opt/orvelan2 >"$ROOT/cmake-install.log" 2>&1 ||
    fail "cmake --install: $(cat "$ROOT/cmake-install.log")"
OPT="$ROOT/pkg/opt/orvelan2"
[ -x "$OPT/bin/orvelan2" ] || fail "cmake --install: no executable under DESTDIR/opt/orvelan2/bin"
cmp -s "$OPT/share/man/man1/orvelan2.1" "$PAGE" ||
    fail "cmake --install: no doc/orvelan2.1 under DESTDIR/opt/orvelan2/share/man/man1"
for f in README.md LICENSE examples/sample.dem; do
    cmp -s "$OPT/share/doc/orvelan2/$(basename $f)" "$SRC/$f" ||
        fail "cmake --install: no $f under DESTDIR/opt/orvelan2/share/doc/orvelan2"
done

# Another DESTDIR or PREFIX than the install's is refused, and removes nothing.
for other in "DESTDIR=$ROOT/pkg" "PREFIX=/opt/orvelan2" "DESTDIR="; do
    mk uninstall "$other" >"$ROOT/uninstall.log" 2>&1 && fail "make uninstall $other was not refused"
    grep -q "DESTDIR=$ROOT/dest PREFIX=/usr" "$ROOT/uninstall.log" ||
        fail "make uninstall $other does not name the install's DESTDIR and PREFIX: $(cat "$ROOT/uninstall.log")"
done
[ -x "$BIN" ] && [ -x "$OPT/bin/orvelan2" ] || fail "a refused make uninstall removed an installed converter"
# A plain uninstall removes every file of the make install, under its DESTDIR,
# and the directories the install made that are left empty: usr/share/doc,
# made by the install, keeps a file of the user's. It leaves the other install
# alone; a second has nothing to remove.
: >"$ROOT/dest/usr/share/doc/notes.txt"
mk uninstall >"$ROOT/uninstall.log" 2>&1 || fail "make uninstall: $(cat "$ROOT/uninstall.log")"
left="$(cd "$ROOT/dest" && find . | LC_ALL=C sort | tr '\n' ' ')"
expected=". ./usr ./usr/bin ./usr/share ./usr/share/doc ./usr/share/doc/notes.txt ./usr/share/man ./usr/share/man/man1 ./usr/share/man/man1/other.1 "
[ "$left" = "$expected" ] || fail "make uninstall left $left; expected $expected"
[ -x "$OPT/bin/orvelan2" ] || fail "make uninstall removed the cmake --install under DESTDIR/opt/orvelan2"
mk uninstall >"$ROOT/uninstall.log" 2>&1 && fail "a second make uninstall did not say that nothing is installed"

# The test targets build in trees of their own: none configures or builds the
# user's build/, which keeps the settings of `make build` (no -Werror).
env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C "$SRC" -n test test-cross >"$ROOT/dry-run" 2>&1 ||
    fail "make -n test test-cross: $(cat "$ROOT/dry-run")"
! grep -E -e '-B build( |$)' -e '--build build( |$)' "$ROOT/dry-run" ||
    fail "a test target configures or builds build/"
# A tree that `make build` configures itself is built without -Werror.
env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C "$SRC" -n build BUILD="$ROOT/fresh" >"$ROOT/dry-run" 2>&1 ||
    fail "make -n build: $(cat "$ROOT/dry-run")"
grep -q -e "-B \"$ROOT/fresh\"" "$ROOT/dry-run" || fail "make -n build does not configure its tree: $(cat "$ROOT/dry-run")"
! grep -E -e 'WERROR=ON' -e '-Werror' "$ROOT/dry-run" || fail "make build configures its tree with warnings as errors"

help="$(mk help 2>&1)"
for target in $(sed -n '/^\.PHONY:/,/[^\\]$/p' "$SRC/Makefile" | tr -d '\\' | sed 's/^\.PHONY://'); do
    printf '%s\n' "$help" | grep -q "^  make $target " || fail "make help has no line for $target"
done

[ "$failures" = 0 ] && echo "install: page, install, run, uninstall, cmake --install and make help all right"
[ "$failures" = 0 ]
