#!/bin/sh
# The manual page and the install: the page renders without a groff warning,
# `make install` puts the converter and the page under DESTDIR/usr, the
# installed page reads with man and the installed converter converts a DEM,
# and `make uninstall` removes both; a packager's own `cmake --install` with
# DESTDIR and another prefix puts them in the GNU places under that prefix.
# `make help` has a line for every target the Makefile declares.
#
# Usage: install_test.sh SOURCE_DIR BUILD_DIR FIXTURE_DEM   (exit 77 when groff or man is missing)
set -u
SRC="${1:?usage: install_test.sh SOURCE_DIR BUILD_DIR FIXTURE_DEM}"
BUILD="${2:?}"
FIXTURE="${3:?}"
PAGE="$SRC/doc/orvelan2.1"
command -v groff >/dev/null 2>&1 || { echo "skipped: groff not found: install groff-base"; exit 77; }
command -v man >/dev/null 2>&1 || { echo "skipped: man not found: install man-db"; exit 77; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

warnings="$(groff -man -ww -z "$PAGE" 2>&1)"
[ -z "$warnings" ] || fail "groff warns about $PAGE: $warnings"

ROOT="$(mktemp -d "${TMPDIR:-/tmp}/orvelan-install.XXXXXX")"
trap 'rm -rf "$ROOT"' EXIT
# The outer make's job server and flags are not this make's.
mk() { env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C "$SRC" BUILD="$BUILD" PREFIX=/usr DESTDIR="$ROOT/dest" "$@"; }

mk install >"$ROOT/install.log" 2>&1 || fail "make install: $(cat "$ROOT/install.log")"
BIN="$ROOT/dest/usr/bin/orvelan2"
MAN="$ROOT/dest/usr/share/man/man1/orvelan2.1"
[ -x "$BIN" ] || fail "no executable $BIN"
[ -f "$MAN" ] || fail "no page $MAN"
cmp -s "$MAN" "$PAGE" || fail "the installed page is not doc/orvelan2.1"

rendered="$(MANPAGER=cat MANWIDTH=80 man -l "$MAN" 2>/dev/null)"
[ -n "$rendered" ] || fail "man -l $MAN shows nothing"

# File names hold at most 39 characters: the fixture is linked under a short name.
mkdir "$ROOT/run"
ln -s "$FIXTURE" "$ROOT/run/in.dem"
(cd "$ROOT/run" && printf '1\nin.dem\nout.tga\n' | "$BIN" >/dev/null) || fail "the installed converter failed"
# 50 profiles of 40 samples: 786 bytes of header and colour map, then the pixels.
size="$(wc -c <"$ROOT/run/out.tga" 2>/dev/null || echo none)"
[ "$size" = $((786 + 50 * 40)) ] || fail "out.tga has $size bytes, expected $((786 + 50 * 40))"

mk uninstall >"$ROOT/uninstall.log" 2>&1 || fail "make uninstall: $(cat "$ROOT/uninstall.log")"
[ ! -e "$BIN" ] || fail "make uninstall left $BIN"
[ ! -e "$MAN" ] || fail "make uninstall left $MAN"

DESTDIR="$ROOT/pkg" cmake --install "$BUILD" --prefix /opt/orvelan2 >"$ROOT/cmake-install.log" 2>&1 ||
    fail "cmake --install: $(cat "$ROOT/cmake-install.log")"
[ -x "$ROOT/pkg/opt/orvelan2/bin/orvelan2" ] || fail "cmake --install: no executable under DESTDIR/opt/orvelan2/bin"
cmp -s "$ROOT/pkg/opt/orvelan2/share/man/man1/orvelan2.1" "$PAGE" ||
    fail "cmake --install: no doc/orvelan2.1 under DESTDIR/opt/orvelan2/share/man/man1"

help="$(mk help 2>&1)"
for target in $(sed -n '/^\.PHONY:/,/[^\\]$/p' "$SRC/Makefile" | tr -d '\\' | sed 's/^\.PHONY://'); do
    printf '%s\n' "$help" | grep -q "^  make $target " || fail "make help has no line for $target"
done

[ "$failures" = 0 ] && echo "install: page, install, run, uninstall, cmake --install and make help all right"
[ "$failures" = 0 ]
