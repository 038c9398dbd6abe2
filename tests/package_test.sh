#!/bin/sh
# The two packages as a user gets them. The .deb: its name and control fields
# (version, section, description, the dependencies dpkg-shlibdeps found), its
# files unpacked into a scratch root with dpkg -x, the installed manual page
# read with man, lintian's findings where lintian is installed, and the
# installed converter run on the sample DEM from the package's doc folder.
# The zip: exactly the program, the README, the licence, the manual as text
# and the sample in one folder, and its program run under wine on the sample.
# Each converter must make the image that REFERENCE (the native converter)
# makes of the sample.
#
#   tests/package_test.sh VERSION DEB ZIP REFERENCE
set -u
SRC=$(cd "$(dirname "$0")/.." && pwd)
VERSION="${1:?usage: tests/package_test.sh VERSION DEB ZIP REFERENCE}"
DEB="${2:?}"
ZIP="${3:?}"
REFERENCE="${4:?}"
# The runs below start in folders of their own.
case "$REFERENCE" in /*) ;; *) REFERENCE="$PWD/$REFERENCE" ;; esac
WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine || echo "")

TMP=$(mktemp -d "${TMPDIR:-/tmp}/orvelan-package.XXXXXX")
trap 'rm -rf "$TMP"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The sample's image, run in DIR (which holds sample.dem) by COMMAND...: the
# answers name the sample and the image by short names, as a user types them.
convert_sample() {  # DIR COMMAND...
    dir=$1
    shift
    (cd "$dir" && printf '1\nsample.dem\nsample.tga\n' | "$@" >console.txt 2>stderr.txt) ||
        { cat "$dir/stderr.txt"; return 1; }
}
mkdir "$TMP/reference"
ln -s "$SRC/examples/sample.dem" "$TMP/reference/sample.dem"
convert_sample "$TMP/reference" "$REFERENCE" || fail "the reference converter $REFERENCE failed on the sample"
same_image() {  # WHAT FILE
    cmp -s "$2" "$TMP/reference/sample.tga" || fail "$1 made another image of examples/sample.dem"
}

echo "== $DEB"
case "$(basename "$DEB")" in
    "orvelan2_${VERSION}_"*.deb) ;;
    *) fail "$DEB is not named orvelan2_${VERSION}_ARCH.deb" ;;
esac
field() { dpkg-deb -f "$DEB" "$1" 2>/dev/null; }
[ "$(field Package)" = orvelan2 ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$VERSION" ] || fail "Version: $(field Version), not $VERSION"
[ -n "$(field Section)" ] || fail "no Section"
# A synopsis and at least one line of extended description under it.
[ "$(field Description | wc -l)" -ge 2 ] || fail "Description has no extended text: $(field Description)"
printf '%s\n' "$(field Depends)" | grep -q 'libc6 (>= ' || fail "Depends has no computed libc6: $(field Depends)"

ROOT="$TMP/root"
dpkg -x "$DEB" "$ROOT" || fail "dpkg -x $DEB failed"
DOC="$ROOT/usr/share/doc/orvelan2"
[ -x "$ROOT/usr/bin/orvelan2" ] || fail "no /usr/bin/orvelan2"
cmp -s "$DOC/README.md" "$SRC/README.md" || fail "no README.md in /usr/share/doc/orvelan2"
cmp -s "$DOC/copyright" "$SRC/LICENSE" || fail "/usr/share/doc/orvelan2/copyright is not LICENSE"
cmp -s "$DOC/sample.dem" "$SRC/examples/sample.dem" || fail "no sample.dem in /usr/share/doc/orvelan2"
PAGE="$ROOT/usr/share/man/man1/orvelan2.1.gz"
gzip -dc "$PAGE" 2>/dev/null | cmp -s - "$SRC/doc/orvelan2.1" || fail "$PAGE is not doc/orvelan2.1 compressed"
if command -v man >/dev/null 2>&1; then
    MANPAGER=cat MANWIDTH=80 man -l "$PAGE" 2>/dev/null | tail -n 1 | grep -q "orvelan2 $VERSION" ||
        fail "the installed page's footer does not show orvelan2 $VERSION"
else
    echo "skipped: the page read with man: install man-db"
fi
# The sample is read from where the package put it, as the README tells a user.
mkdir "$TMP/deb-run"
cp "$DOC/sample.dem" "$TMP/deb-run/"
if convert_sample "$TMP/deb-run" "$ROOT/usr/bin/orvelan2"; then
    same_image "the .deb's converter" "$TMP/deb-run/sample.tga"
else
    fail "the .deb's converter failed on the sample"
fi
if command -v lintian >/dev/null 2>&1; then
    # Every error, warning and informational tag fails; the pedantic ones are
    # shown (--display-info shows the I: tags, which --info would only explain).
    lintian --fail-on error,warning,info --display-info --pedantic "$DEB" >"$TMP/lintian.txt" 2>&1
    status=$?
    grep -v '^running with root privileges' "$TMP/lintian.txt" | sed 's/^/note: lintian: /'
    [ "$status" = 0 ] || fail "lintian: $(grep '^[EWI]: ' "$TMP/lintian.txt" || echo "exit status $status")"
else
    echo "skipped: lintian: install lintian"
fi

echo "== $ZIP"
TOP="orvelan2-$VERSION-win64"
[ "$(basename "$ZIP")" = "$TOP.zip" ] || fail "$ZIP is not named $TOP.zip"
unzip -Z1 "$ZIP" 2>/dev/null | sort >"$TMP/zip-list"
printf '%s\n' "$TOP/LICENSE" "$TOP/README.md" "$TOP/orvelan2.exe" "$TOP/orvelan2.txt" "$TOP/sample.dem" | sort |
    diff - "$TMP/zip-list" >"$TMP/zip-diff" || fail "the zip's files differ (- expected, + found): $(cat "$TMP/zip-diff")"
mkdir "$TMP/zip"
unzip -q "$ZIP" -d "$TMP/zip" || fail "unzip $ZIP failed"
Z="$TMP/zip/$TOP"
cmp -s "$Z/LICENSE" "$SRC/LICENSE" || fail "the zip's LICENSE is not LICENSE"
cmp -s "$Z/sample.dem" "$SRC/examples/sample.dem" || fail "the zip's sample.dem is not examples/sample.dem"
# The page as plain text: no overstrikes or escape sequences left, CR LF line
# ends, the version in its footer.
if tr -d '\r' <"$Z/orvelan2.txt" | LC_ALL=C grep -q "$(printf '[\b\033]')"; then
    fail "orvelan2.txt holds backspaces or escape sequences"
fi
[ "$(grep -c "$(printf '\r')\$" "$Z/orvelan2.txt")" = "$(wc -l <"$Z/orvelan2.txt")" ] ||
    fail "orvelan2.txt has lines without CR LF"
tr -d '\r' <"$Z/orvelan2.txt" | grep -q "^orvelan2 $VERSION .*ORVELAN2(1)\$" ||
    fail "orvelan2.txt's footer does not show orvelan2 $VERSION"
if [ -n "$WINE" ]; then
    # A wine prefix of its own, removed at the end with its server.
    WINEPREFIX="$TMP/wine"
    export WINEPREFIX WINEDEBUG=-all
    # Without address randomisation, as in the cross test (tests/cross_test.sh
    # says why): wine's heap then never takes the page of the shared user data.
    FIXED_LAYOUT=""
    setarch -R true 2>/dev/null && FIXED_LAYOUT="setarch -R"
    if convert_sample "$Z" $FIXED_LAYOUT "$WINE" "$Z/orvelan2.exe"; then
        same_image "the zip's converter" "$Z/sample.tga"
    else
        fail "the zip's converter failed on the sample under wine"
    fi
    "$(dirname "$WINE")/wineserver" -k >/dev/null 2>&1 || wineserver -k >/dev/null 2>&1
else
    echo "skipped: the zip's converter under wine: install wine64"
fi

[ "$failures" = 0 ] && echo "packages: the .deb and the zip hold what they should, and their converters make the sample's image"
[ "$failures" = 0 ]
