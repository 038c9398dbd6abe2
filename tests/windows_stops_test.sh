#!/bin/bash
# The Windows build under wine, stopped and contended: a second run naming an
# image that another run holds open, or a DEM that another run reads, is
# refused at its prompt; Ctrl-C while
# the header is being written leaves an empty file and the Ctrl-C status;
# Ctrl-C at a wine console ends the run at a prompt, leaving no file, or at
# the closing key wait, leaving the whole image.
#
# Usage: windows_stops_test.sh WINE ORVELAN2_EXE DATA_DIR
set -u

WINE="${1:?usage: windows_stops_test.sh WINE ORVELAN2_EXE DATA_DIR}"
EXE="$(cd "$(dirname "${2:?usage}")" && pwd)/$(basename "$2")"
DATA="${3:?usage}"
WINESERVER="$(dirname "$WINE")/wineserver"
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver || echo wineserver)
WORK="$(mktemp -d "${TMPDIR:-/tmp}/orvelan-stops.XXXXXX")"
held=
cleanup() {
    [ -n "$held" ] && kill -CONT "$held" 2>/dev/null && kill -KILL "$held" 2>/dev/null
    tmux -S "$WORK/tmux.sock" kill-server >/dev/null 2>&1
    rm -rf "$WORK"
}
trap cleanup EXIT
DIR="$(mkdir "$WORK/files" && cd "$WORK/files" && pwd -P)"

# STATUS_CONTROL_C_EXIT (0xC000013A), the status of a process that a Ctrl-C
# or a closed console ended; wine hands its parent the low byte.
kCtrlCStatus=58
# The stop handler's thread is held as it starts for long enough that the
# run's thread reaches its header write, and that write is held longer.
kThreadDelayMicroseconds=1000000
kHeaderDelayMicroseconds=3000000

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
. "$(dirname "$0")/wine_console.sh"

cp "$DATA/geo_50x40.dem" "$DIR/in.dem"
cp "$DATA/geo_50x40_void.dem" "$DIR/other.dem"  # another image than in.dem's
printf '\n1\nin.dem\nout.tga\n' >"$WORK/answers"
# The wine server outlives each run: one started by a traced run would be
# traced with it.
"$WINESERVER" -p10 </dev/null >/dev/null 2>&1
(cd "$DIR" && $WINE "$EXE" <"$WORK/answers" >/dev/null 2>&1 && mv out.tga ref.tga &&
    printf '\n1\nother.dem\nref_other.tga\n' | $WINE "$EXE" >/dev/null 2>&1) ||
    fail "the reference runs did not finish"

if command -v strace >/dev/null 2>&1; then
    # strace stops the first run just after its header write, with the image
    # whole, open and locked, until SIGCONT. Only the calls on out.tga are
    # traced and tampered with.
    (cd "$DIR" && exec strace -o "$WORK/held.log" -P "$DIR/out.tga" -e trace=write,pwrite64 \
        -e inject=pwrite64:signal=SIGSTOP $WINE "$EXE" <"$WORK/answers" >/dev/null 2>"$WORK/held.err") &
    tracer=$!
    deadline=$((SECONDS + 30))
    until grep -q 'stopped by SIGSTOP' "$WORK/held.log" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; do sleep 0.05; done
    held=$(pgrep -P "$tracer")
    if grep -q 'stopped by SIGSTOP' "$WORK/held.log"; then
        (cd "$DIR" && printf '\n1\nother.dem\nout.tga\nsecond.tga\n' | timeout 60 $WINE "$EXE" >"$WORK/out" 2>"$WORK/err")
        status=$?
        [ "$status" = 0 ] || fail "lock: the second run ended with status $status"
        [ "$(cat "$WORK/err")" = 'Cannot open "out.tga": it is being written by another conversion.' ] ||
            fail "lock: the second run did not name the other conversion: $(cat "$WORK/err")"
        grep -qaF '**Cannot openout.tga**' "$WORK/out" || fail "lock: the second run was not sent back to its prompt"
        cmp -s "$DIR/ref_other.tga" "$DIR/second.tga" || fail "lock: the second run did not write the next name"
    else
        fail "lock: the first run was not held at its header write"
    fi
    # A SIGCONT that reaches the run before strace has set it waiting can be
    # lost: it is sent again until strace has seen one.
    deadline=$((SECONDS + 10))
    until grep -q 'SIGCONT' "$WORK/held.log" || [ "$SECONDS" -ge "$deadline" ]; do
        kill -CONT "$held" 2>/dev/null
        sleep 0.1
    done
    wait "$tracer"
    status=$?
    held=
    [ "$status" = 0 ] || fail "lock: the held run ended with status $status: $(cat "$WORK/held.err")"
    cmp -s "$DIR/ref.tga" "$DIR/out.tga" || fail "lock: the held run's image is not whole"

    # Ctrl-C as the header is about to be written. A console's Ctrl-C
    # reaches a program under wine as SIGINT, and wine starts the handler's
    # thread from the signal. Here SIGINT comes at the input's last seek (its
    # ordinal read from a first trace), the handler's thread is held a
    # second as it starts, and meanwhile the run's thread enters the header
    # write and is held there longer. The handler must wait for that write
    # to end, then empty the file: the write ends in the trace, the file is
    # empty, the status is Ctrl-C's.
    rm -f "$DIR/out.tga"
    (cd "$DIR" && strace -o "$WORK/seeks.log" -e trace=lseek,pwrite64 $WINE "$EXE" <"$WORK/answers" >/dev/null 2>&1)
    seek=$(awk '/^pwrite64/ { exit } /^lseek/ { n++ } END { print n + 0 }' "$WORK/seeks.log")
    rm -f "$DIR/out.tga"
    (cd "$DIR" && timeout 60 strace -f -o "$WORK/stop.log" -e trace=lseek,pwrite64,set_robust_list \
        -e inject=lseek:signal=SIGINT:when=$seek -e inject=set_robust_list:delay_enter=$kThreadDelayMicroseconds \
        -e inject=pwrite64:delay_enter=$kHeaderDelayMicroseconds $WINE "$EXE" <"$WORK/answers" >/dev/null 2>"$WORK/err")
    status=$?
    [ "$status" = "$kCtrlCStatus" ] || fail "Ctrl-C at the header write: status $status, not $kCtrlCStatus"
    [ -f "$DIR/out.tga" ] && [ ! -s "$DIR/out.tga" ] ||
        fail "Ctrl-C at the header write: out.tga is not empty: $(od -An -tx1 -N 18 "$DIR/out.tga")"
    grep -q 'pwrite64.*) *= 18 (DELAYED)' "$WORK/stop.log" ||
        fail "Ctrl-C at the header write: the header write under way did not end before the run did"
    [ ! -s "$WORK/err" ] || fail "Ctrl-C at the header write: standard error: $(cat "$WORK/err")"
else
    echo "note: no strace, so the lock and Ctrl-C at the header write were not tried"
fi

# A run that reads its DEM holds it while it waits at the output prompt
# (its answers come from a FIFO kept open): a second run that names the
# DEM as its output is refused at its prompt and writes the next name.
mkfifo "$WORK/reader_answers"
(cd "$DIR" && exec $WINE "$EXE" <"$WORK/reader_answers" >"$WORK/reader.out" 2>"$WORK/reader.err") &
reader=$!
exec 7>"$WORK/reader_answers"
printf '\n1\nin.dem\n' >&7
deadline=$((SECONDS + 30))
until grep -qa 'output TGA file' "$WORK/reader.out" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; do sleep 0.05; done
if grep -qa 'output TGA file' "$WORK/reader.out"; then
    rm -f "$DIR/second.tga"
    (cd "$DIR" && printf '\n1\nother.dem\nin.dem\nsecond.tga\n' | timeout 60 $WINE "$EXE" >"$WORK/out" 2>"$WORK/err")
    status=$?
    [ "$status" = 0 ] || fail "read lock: the second run ended with status $status"
    [ "$(cat "$WORK/err")" = 'Cannot open "in.dem": it is being read by another conversion.' ] ||
        fail "read lock: the second run did not name the other conversion: $(cat "$WORK/err")"
    cmp -s "$DIR/ref_other.tga" "$DIR/second.tga" || fail "read lock: the second run did not write the next name"
    cmp -s "$DATA/geo_50x40.dem" "$DIR/in.dem" || fail "read lock: the DEM read was changed"
else
    fail "read lock: the first run did not reach its output prompt"
fi
exec 7>&-
wait "$reader"

# Ctrl-C typed at a wine console (a tmux pane), answers typed as keys. The
# runs end where the key arrives; the pane's shell shows the status.
if command -v tmux >/dev/null 2>&1; then
    # At the output name's prompt the input is open and no output exists.
    rm -f "$DIR/out.tga"
    console_start stops "Ctrl-C at the output prompt"
    step -x '  Press any key to continue' && keys Up &&
        step "enter '2'" && type_line 1 &&
        step 'Input the name of the input DEM file' && type_line in.dem &&
        step 'Input the name of the output TGA file' && keys C-c &&
        step -x "status $kCtrlCStatus"
    [ ! -e "$DIR/out.tga" ] || fail "$console_case: an output file appeared"

    # At the closing key wait the image is closed and whole: it must stay so.
    console_start stops "Ctrl-C at the closing key wait"
    step -x '  Press any key to continue' && keys Up &&
        step "enter '2'" && type_line 1 &&
        step 'Input the name of the input DEM file' && type_line in.dem &&
        step 'Input the name of the output TGA file' && type_line out.tga &&
        step -x 'Press any key to continue' && keys C-c &&
        step -x "status $kCtrlCStatus"
    cmp -s "$DIR/ref.tga" "$DIR/out.tga" || fail "$console_case: the finished image did not stay whole"
    T kill-server
else
    echo "note: no tmux, so Ctrl-C at a console was not tried"
fi

# What wine cannot show: it sends no Ctrl-Break (its console passes on
# Ctrl-C alone); a run whose terminal closes ends without the handler being
# called; and its command shell, which shares the console, ends on the same
# Ctrl-C, so that no later program sees the console mode the handler puts
# back.
echo "note: Ctrl-Break, a closed console and the console mode put back cannot be shown under wine"

[ "$failures" -eq 0 ] && { echo "PASS"; exit 0; }
echo "$failures check(s) failed"
exit 1
