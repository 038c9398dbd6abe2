#!/bin/bash
# The Windows build under wine opens the files a user names in UTF-8: the
# names come through a pipe as UTF-8 bytes, and each opens the file of that
# name on the Linux side (wine keeps Unix names in UTF-8). Each image equals
# the one made from the same DEM under a plain ASCII name; a missing name is
# echoed as typed; the 39-byte limit counts the UTF-8 bytes of a name (13
# three-byte characters are taken, 20 two-byte ones refused); and no file
# under a garbled name (the bytes read in another code page) appears. A
# name that is not UTF-8 names no file, not even the one its bytes spell in
# a code page, and its reason line says why; a device behind a folder of
# non-ASCII letters is refused by its spelling under a double-byte code page
# too; and a typed line of several thousand bytes of UTF-8 is read whole.
#
# Usage: windows_names_test.sh WINE ORVELAN2_EXE DATA_DIR
set -u

WINE="${1:?usage: windows_names_test.sh WINE ORVELAN2_EXE DATA_DIR}"
EXE="$(cd "$(dirname "${2:?usage}")" && pwd)/$(basename "$2")"
DATA="${3:?usage}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/orvelan-names.XXXXXX")"
trap 'tmux -S "$WORK/tmux.sock" kill-server >/dev/null 2>&1; rm -rf "$WORK"' EXIT
DIR="$WORK/files"
mkdir "$DIR"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
. "$(dirname "$0")/wine_console.sh"

# Runs the converter in the files' folder with the answers $1, under the
# locale $2 when one is given; its console text goes to $WORK/out, its
# standard error to $WORK/err, its status to $status.
convert() {
    (cd "$DIR" && printf '%s' "$1" | env ${2:+LC_ALL=$2 LANG=$2} $WINE "$EXE" >"$WORK/out" 2>"$WORK/err")
    status=$?
}

cp "$DATA/geo_50x40.dem" "$DIR/in.dem"
cp "$DATA/geo_50x40.dem" "$DIR/été.dem"
cp "$DATA/utm_50x40_neg.dem" "$DIR/other.dem"
cp "$DATA/utm_50x40_neg.dem" "$DIR/日本.dem"
convert $'\n1\nin.dem\nref1.tga\n'
[ "$status" = 0 ] || fail "mode 1 with ASCII names: status $status"
convert $'\n2\nin.dem\nother.dem\nref2.tga\n'
[ "$status" = 0 ] || fail "mode 2 with ASCII names: status $status"

thirteen="日日日日日日日日日日日日日"  # 39 bytes
twenty="éééééééééééééééééééé"      # 40 bytes
convert $'\n1\nö.dem\nété.dem\n'"$twenty"$'\n'"$thirteen"$'\n'
[ "$status" = 0 ] || fail "mode 1 with UTF-8 names: status $status"
cmp -s "$DIR/ref1.tga" "$DIR/$thirteen" ||
    fail "été.dem did not become the image named with 13 three-byte characters"
grep -qaF "**Cannot openö.dem**" "$WORK/out" || fail "the missing name was not echoed as typed"
grep -qaF "**Name longer than 39 characters**" "$WORK/out" || fail "a name of 40 UTF-8 bytes was not refused"

convert $'\n2\nété.dem\n日本.dem\n日本.tga\n'
[ "$status" = 0 ] || fail "mode 2 with UTF-8 names: status $status"
cmp -s "$DIR/ref2.tga" "$DIR/日本.tga" || fail "été.dem and 日本.dem did not stitch into 日本.tga"

# Bytes that are not UTF-8: 0xFF is ÿ in the Western code page, and a file
# of that name is there to be opened by mistake. The reason line gives the
# C runtime's words for EILSEQ (wine passes on the host's), never those for
# no error at all.
cp "$DATA/geo_50x40.dem" "$DIR/ÿ.dem"
convert $'\n1\n\xff.dem\nin.dem\n\xfe.tga\nbytes.tga\n'
[ "$status" = 0 ] || fail "names that are not UTF-8: status $status"
grep -qaF $'**Cannot open\xff.dem**' "$WORK/out" || fail "the input name 0xFF .dem was not refused"
grep -qaF $'**Cannot open\xfe.tga**' "$WORK/out" || fail "the output name 0xFE .tga was not refused"
for name in $'\xff.dem' $'\xfe.tga'; do
    LC_ALL=C grep -qaE "^Cannot open \"$name\": (Illegal byte sequence|Invalid or incomplete multibyte or wide character)\.\$" \
        "$WORK/err" || fail "the reason for refusing a name that is not UTF-8 is not said: $(cat -v "$WORK/err")"
done
cmp -s "$DIR/ref1.tga" "$DIR/bytes.tga" || fail "in.dem did not become bytes.tga after the names that are not UTF-8"

# A device behind a folder: under the Japanese code page the ANSI reading of
# the name would take the last byte of Á (0x81) and the backslash for one
# character, and see no device in it; the wide reading sees COM1.
device=$'Á\\COM1'
convert $'\n1\nin.dem\n'"$device"$'\ndevice.tga\n' ja_JP.UTF-8
[ "$status" = 0 ] || fail "a device behind a folder: status $status"
grep -qaxF "Cannot open \"$device\": it is a device, not a file." "$WORK/err" ||
    fail "$device was not refused as a device: $(cat -v "$WORK/err")"
cmp -s "$DIR/ref1.tga" "$DIR/device.tga" || fail "in.dem did not become device.tga after $device"

# Names typed at a console: wine gives the program a console on a terminal
# (a tmux pane), whose input the program reads as characters. An arrow key
# ends the banner's wait, a line far too long is refused as one, a missing
# name is echoed as typed, and the typed names open été.dem and make ü.tga.
# The long line is 1023 CJK characters, an emoji and 1023 more: one console
# read ends inside the emoji, whose high surrogate waits for the next read,
# and that read then gives 1025 units, 3073 bytes of UTF-8.
typed=
if command -v tmux >/dev/null 2>&1; then
    typed=ü.tga
    long="$(printf '日%.0s' $(seq 1023))😀$(printf '日%.0s' $(seq 1023))"
    console_start names "typed names"
    step -x '  Press any key to continue' && keys Up &&
        step "enter '2'" && type_line 1 &&
        step 'Input the name of the input DEM file' && type_line "$long" &&
        step '**Name longer than 39 characters**' && type_line ö.dem &&
        step '**Cannot openö.dem**' && type_line été.dem &&
        step 'Input the name of the output TGA file' && type_line "$typed" &&
        step -x 'Press any key to continue' && keys -l é &&
        step -x 'status 0'
    if screen | grep -qa 'You must choose'; then fail "typed names: the arrow key reached the mode prompt"; fi
    cmp -s "$DIR/ref1.tga" "$DIR/$typed" || fail "typed names: été.dem did not become $typed"
    T kill-server
else
    echo "note: no tmux, so names typed at a console were not tried"
fi

expected="$(printf '%s\n' in.dem été.dem other.dem 日本.dem ref1.tga ref2.tga "$thirteen" 日本.tga ÿ.dem bytes.tga \
    device.tga $typed | LC_ALL=C sort)"
found="$(ls -A "$DIR" | LC_ALL=C sort)"
[ "$found" = "$expected" ] || fail "the folder holds other names:"$'\n'"$found"

[ "$failures" -eq 0 ] && { echo "PASS"; exit 0; }
echo "$failures check(s) failed"
exit 1
