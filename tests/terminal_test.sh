#!/bin/bash
# The converter on a real terminal: a tmux pane of fixed size runs it twice
# from a small shell script, the answers are typed with send-keys and the
# screen is read with capture-pane. Every step waits for the text or the
# terminal state it needs, up to a deadline; none relies on a fixed sleep.
#
# Run 1: the banner's key wait puts the terminal in non-canonical, non-echo
# mode and takes a single key (no Enter) without showing it; the mode answer
# and both file names show as typed; the image is written; afterwards the
# terminal settings equal those from before the run. Run 2: C-c during the
# banner's key wait ends the program by SIGINT (status 130) and the terminal
# settings are still those from before.
#
# Run 3: a typed input name with a control byte (C-a) is refused, and the
# reason on standard error, which reaches the terminal, shows the byte as
# '?' (unmasked it would not show at all). Then a DEM whose quad name holds a
# window-title OSC, ESC [ 2 J, the device status request ESC [ 6 n, a DEL and
# the C1 control sequence introducer both as UTF-8 (U+009B) and as a Latin-1
# byte: the name shows with '?' for each control (a terminal shows nothing
# for an unmasked DEL), the pane title stays, and no status answer reaches
# the terminal's input (where it would end the closing key wait and be typed
# into the shell).
#
# Key runs: one run for each of an arrow, function keys, Home, End and
# characters of two and three UTF-8 bytes, the key pressed at both waits.
# The banner's wait takes the whole key (the mode prompt shows no message for
# its other bytes), and so does the closing wait: nothing of the key is left
# in the terminal's input for the shell.
#
# Terminal runs: the answers piped in, the terminal named as the output,
# first as /dev/tty and by its own name with every standard stream elsewhere
# (refused as a terminal), then by its name while it is standard output
# (refused as standard output); the next name takes the image.
#
# Stop runs, in a second pane whose shell has job control: Ctrl-Z at the
# banner's key wait gives the terminal back as it was, `fg` continues the
# run, and one key (no Enter) ends the wait; the same at the closing key
# wait. Then names with ESC, DEL and U+009B on standard error, which reaches
# the terminal: a name that does not open and a file that holds no DEM.
#
# The script in the pane is a non-interactive shell: an interactive one puts
# the terminal back itself after a job dies of a signal, which would hide a
# converter that fails to.
#
# Usage: terminal_test.sh CONVERTER_BINARY    (exit 77 when tmux is missing)
set -u

BIN="${1:?usage: terminal_test.sh CONVERTER_BINARY}"
. "$(dirname "$0")/emulator.sh"
command -v tmux >/dev/null 2>&1 || { echo "SKIP: tmux is not installed"; exit 77; }
DATA="$(cd "$(dirname "$0")/data" && pwd)"
case "$BIN" in /*) ;; *) BIN="$(pwd)/$BIN" ;; esac
[ -x "$BIN" ] || { echo "FAIL: no converter at $BIN"; exit 1; }

unset TMUX  # a private server, even when the test itself runs inside tmux
WORK="$(mktemp -d "${TMPDIR:-/tmp}/orvelan-term.XXXXXX")"
SOCK="$WORK/tmux.sock"
T() { tmux -S "$SOCK" "$@"; }
cleanup() { T kill-server >/dev/null 2>&1; rm -rf "$WORK"; }
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# The whole pane (PANE, the first one unless set), scrollback included,
# wrapped lines joined.
PANE=run
screen() { T capture-pane -p -J -S - -t "$PANE"; }
# Runs the command "$2 ..." until it succeeds or $1 seconds have passed.
poll() {
    local deadline=$((SECONDS + $1))
    shift
    while [ "$SECONDS" -lt "$deadline" ]; do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}
screen_has() { screen | grep -Eq -- "$1"; }
screen_count_at_least() { [ "$(screen | grep -Ec -- "$1")" -ge "$2" ]; }
mode_is() { stty -a <"$TTY" 2>/dev/null | grep -Eq -- "$1"; }
# Polls until the screen holds a line matching the extended regex $1 (for up
# to $2 seconds, 10 by default).
wait_line() { poll "${2:-10}" screen_has "$1"; }
# Polls until a line matching $1 occurs at least $2 times (for up to $3
# seconds, 10 by default).
wait_count() { poll "${3:-10}" screen_count_at_least "$1" "$2"; }
# Polls until the pane's terminal settings (stty -a) match $1.
wait_mode() { poll 10 mode_is "$1"; }
wait_file() { poll 10 test -s "$1"; }
# The line that follows the first line equal to $1.
line_after() { screen | awk -v want="$1" 'found { print; exit } $0 == want { found = 1 }'; }
show_screen() { echo "--- screen ---"; screen; echo "--------------"; }

# Copies that this test may change, whatever the mode of the source tree's.
cp "$DATA/geo_50x40.dem" "$WORK/in.dem"
cp "$DATA/geo_50x40.dem" "$WORK/esc.dem"
chmod u+w "$WORK/in.dem" "$WORK/esc.dem"
printf '%-144s' "$(printf '\033]0;PWNED\007\033[2J\033[6nTA\177IL\302\233X\233Y')" |
    dd of="$WORK/esc.dem" bs=144 count=1 conv=notrunc status=none
# A name without the letters typed as keys below, whatever the binary's path.
emulated_launcher "$WORK/conv" "$BIN"
# The keys of the key runs: tmux key names, or text typed as it stands.
KEYS=(Up F1 F5 Home End -l:é -l:日)
cat >"$WORK/pane.sh" <<'EOF'
cd "$(dirname "$0")"
KEY_RUNS="$1"
trap ':' INT
stty -g >before
./conv
echo "status 1: $?"
stty -g >after1
./conv
echo "status 2: $?"
stty -g >after2
./conv
echo "status 3: $?"
# Whatever the terminal sent back is still waiting in its input: read it
# without waiting.
stty -icanon min 0 time 0
echo "pending after 3: [$(od -An -c | tr -d ' \n')]"
stty "$(cat before)"
for k in $(seq 1 "$KEY_RUNS"); do
    ./conv
    echo "key run $k: $?"
    stty -icanon min 0 time 0
    echo "pending after key run $k: [$(od -An -c | tr -d ' \n')]"
    stty "$(cat before)"
done
tty_name="$(tty)"
printf '1\nin.dem\n/dev/tty\n%s\nterm1.tga\n' "$tty_name" | ./conv >term1.log 2>term1.err
echo "terminal run 1: $?"
printf '1\nin.dem\n%s\nterm2.tga\n' "$tty_name" | ./conv 2>term2.err
echo "terminal run 2: $?"
echo "all runs over"
exec sleep 600
EOF

# tmux runs the pane's command through $SHELL, or else the user's login
# shell, which for a build farm's user is often nologin.
SHELL=/bin/sh T -f /dev/null new-session -d -s run -x 100 -y 40 "bash --norc --noprofile '$WORK/pane.sh' ${#KEYS[@]}" ||
    { echo "FAIL: tmux would not start"; exit 1; }
TTY="$(T display-message -p -t run '#{pane_tty}')"

# Run 1.
if wait_line '^  Press any key to continue$' && wait_mode '-icanon' && wait_mode '-echo( |$)'; then
    pass "banner key wait: terminal in non-canonical, non-echo mode"
else
    fail "banner key wait never reached raw mode"; show_screen
fi
T send-keys -t run -l q
if wait_line "^If you wish to stitch two files together, enter '2'$"; then
    pass "one key, no Enter, ends the banner's wait"
    # Before any answer the screen holds only the banner and the prompts,
    # none with a small q: an echoed key would be the only one.
    if screen | grep -q q; then fail "the key q was echoed"; show_screen; else pass "the key was not echoed"; fi
else
    fail "the mode prompt did not follow one key"; show_screen
fi
wait_mode ' icanon' && wait_mode ' echo( |$)' || fail "terminal not back in line mode for the answers"

T send-keys -t run -l 1; T send-keys -t run Enter
wait_line '^Input the name of the input DEM file$' || { fail "no input file prompt"; show_screen; }
T send-keys -t run -l in.dem; T send-keys -t run Enter
wait_line '^Input the name of the output TGA file$' || { fail "no output file prompt"; show_screen; }
T send-keys -t run -l out.tga; T send-keys -t run Enter
for typed in 1 in.dem out.tga; do
    screen | grep -qx -- "$typed" && pass "answer '$typed' shows as typed" ||
        fail "answer '$typed' not on screen as typed"
done

if wait_line '^Press any key to continue$' 20 && wait_mode '-icanon'; then
    T send-keys -t run -l q
    if wait_line '^status 1: 0$'; then
        pass "run 1 ended with status 0"
        after="$(line_after 'Press any key to continue')"
        [ "$after" = "Done" ] && pass "closing key wait: one key, not echoed, then Done" ||
            fail "line after the closing key wait is '$after', not 'Done'"
    else
        fail "run 1 did not end"; show_screen
    fi
else
    fail "no closing key wait in run 1"; show_screen
fi
size="$(stat -c %s "$WORK/out.tga" 2>/dev/null || echo none)"
[ "$size" = $((786 + 50 * 40)) ] && pass "image of 50 x 40 written" || fail "out.tga size $size"
if wait_file "$WORK/after1" && cmp -s "$WORK/before" "$WORK/after1"; then
    pass "terminal settings after run 1 equal those before"
else
    fail "terminal settings changed by run 1: $(cat "$WORK/before") -> $(cat "$WORK/after1" 2>/dev/null)"
fi

# Run 2: C-c while the banner waits for its key.
if wait_count '^  Press any key to continue$' 2 && wait_mode '-icanon'; then
    T send-keys -t run C-c
    if wait_line '^status 2: 130$'; then
        pass "C-c at the key wait ends the run by SIGINT"
    else
        fail "run 2 did not end by SIGINT"; show_screen
    fi
    if wait_file "$WORK/after2" && cmp -s "$WORK/before" "$WORK/after2"; then
        pass "terminal settings after C-c equal those before"
    else
        fail "terminal settings changed by C-c: $(cat "$WORK/before") -> $(cat "$WORK/after2" 2>/dev/null)"
    fi
else
    fail "run 2 never reached the key wait"; show_screen
fi
# Run 3: a quad name of escape sequences.
if wait_count '^  Press any key to continue$' 3 && wait_mode '-icanon'; then
    T send-keys -t run -l q
    # Run 2 ended at the banner: this is the second mode prompt.
    wait_count "^If you wish to stitch two files together, enter '2'$" 2 || fail "run 3: no mode prompt"
    T send-keys -t run -l 1; T send-keys -t run Enter
    wait_count '^Input the name of the input DEM file$' 2 || fail "run 3: no input file prompt"
    T send-keys -t run -l no; T send-keys -t run C-a; T send-keys -t run -l such.dem; T send-keys -t run Enter
    if wait_line '^Cannot open "no.?such\.dem": '; then
        screen | grep -qxF 'Cannot open "no?such.dem": No such file or directory.' &&
            pass "a typed name's control byte shows as '?' in the reason on the terminal" ||
            { fail "the reason did not show the name as 'no?such.dem'"; show_screen; }
    else
        fail "run 3: the typed name with C-a was not refused with its reason"; show_screen
    fi
    wait_count '^Input the name of the input DEM file$' 3 || fail "run 3: no input file prompt after the refusal"
    T send-keys -t run -l esc.dem; T send-keys -t run Enter
    wait_count '^Input the name of the output TGA file$' 2 || fail "run 3: no output file prompt"
    T send-keys -t run -l out3.tga; T send-keys -t run Enter
    if wait_count '^Press any key to continue$' 2 && wait_mode '-icanon'; then
        screen | grep -qxF 'Quad name field: ?]0;PWNED??[2J?[6nTA?IL?X?Y' &&
            pass "the quad name's control bytes show as '?'" ||
            { fail "the quad name did not show as '?]0;PWNED??[2J?[6nTA?IL?X?Y'"; show_screen; }
        title="$(T display-message -p -t run '#{pane_title}')"
        case "$title" in *PWNED*) fail "the DEM set the pane title to '$title'" ;; *) pass "pane title unchanged" ;; esac
        T send-keys -t run -l q
        wait_line '^status 3: 0$' && pass "run 3 ended with status 0" || { fail "run 3 did not end"; show_screen; }
        wait_line '^pending after 3: ' || fail "no pending-input line"
        pending="$(screen | sed -n 's/^pending after 3: \[\(.*\)\]$/\1/p')"
        [ -z "$pending" ] && pass "nothing answered the DEM's status request" ||
            fail "the terminal's input holds '$pending' after run 3"
    else
        fail "no closing key wait in run 3"; show_screen
    fi
else
    fail "run 3 never reached the key wait"; show_screen
fi

# The key runs. Runs 1 to 3 showed the banner three times, the mode and
# closing prompts twice each, the input prompt three times.
press() { case "$1" in -l:*) T send-keys -t run -l "${1#-l:}" ;; *) T send-keys -t run "$1" ;; esac; }
for k in "${!KEYS[@]}"; do
    key="${KEYS[$k]}"
    run=$((k + 1))
    if ! wait_count '^  Press any key to continue$' $((3 + run)) || ! wait_mode '-icanon'; then
        fail "key run $run ($key) never reached the banner's key wait"; show_screen; break
    fi
    press "$key"
    wait_count "^If you wish to stitch two files together, enter '2'$" $((2 + run)) &&
        wait_mode ' icanon' || { fail "key $key: no mode prompt"; show_screen; break; }
    T send-keys -t run -l 1; T send-keys -t run Enter
    wait_count '^Input the name of the input DEM file$' $((3 + run)) || { fail "key $key: no input prompt"; show_screen; break; }
    if screen | grep -q 'You must choose'; then
        fail "key $key at the banner's wait: the mode prompt took some of its bytes"; show_screen; break
    fi
    T send-keys -t run -l in.dem; T send-keys -t run Enter
    wait_count '^Input the name of the output TGA file$' $((2 + run)) || { fail "key $key: no output prompt"; break; }
    T send-keys -t run -l "key$run.tga"; T send-keys -t run Enter
    wait_count '^Press any key to continue$' $((2 + run)) 20 && wait_mode '-icanon' ||
        { fail "key $key: no closing key wait"; show_screen; break; }
    press "$key"
    wait_line "^key run $run: 0$" || { fail "key $key: run did not end with status 0"; show_screen; break; }
    wait_line "^pending after key run $run: " || { fail "key $key: no pending-input line"; break; }
    pending="$(screen | sed -n "s/^pending after key run $run: \[\(.*\)\]$/\1/p")"
    [ -z "$pending" ] && pass "key $key is one key at both waits" ||
        fail "key $key at the closing wait left '$pending' for the shell"
done

# The terminal runs.
for run in 1 2; do
    wait_line "^terminal run $run: 0\$" 20 || { fail "terminal run $run did not end with status 0"; show_screen; }
    size="$(stat -c %s "$WORK/term$run.tga" 2>/dev/null || echo none)"
    [ "$size" = $((786 + 50 * 40)) ] && pass "terminal run $run: the next name takes the image" ||
        fail "terminal run $run: term$run.tga size $size"
done
terminal="it is a terminal, and an image is binary data"
expected="$(printf 'Cannot open "/dev/tty": %s.\nCannot open "%s": %s.' "$terminal" "$TTY" "$terminal")"
[ "$(cat "$WORK/term1.err" 2>/dev/null)" = "$expected" ] &&
    pass "the terminal by either name is refused as a terminal" ||
    fail "terminal run 1 said '$(cat "$WORK/term1.err" 2>/dev/null)', not '$expected'"
expected="$(printf 'Cannot open "%s": it is standard output.' "$TTY")"
[ "$(cat "$WORK/term2.err" 2>/dev/null)" = "$expected" ] &&
    pass "the terminal that is standard output is refused as standard output" ||
    fail "terminal run 2 said '$(cat "$WORK/term2.err" 2>/dev/null)', not '$expected'"

wait_line '^all runs over$' || fail "pane script did not finish"

# The stop runs.
missing="$(printf 'gone\033[2J\177\302\233.dem')"
note="$(printf 'note\033[2J\177\302\233\233.dem')"
printf 'This is a note, not a DEM.\n' >"$WORK/$note"
cat >"$WORK/stop.sh" <<'EOF'
cd "$(dirname "$0")"
set -m
stty -g >before
./conv
echo "stop 1: $?"
stty -g >stopped1
fg >/dev/null
echo "stop 2: $?"
stty -g >stopped2
fg >/dev/null
echo "status 4: $?"
stty -g >after4
set +m
printf '1\n%s\n%s\nout5.tga\n' "$1" "$2" | ./conv >/dev/null
echo "status 5: $?"
echo "stop runs over"
exec sleep 600
EOF
T new-session -d -s stop -x 100 -y 40 "bash --norc --noprofile '$WORK/stop.sh' '$missing' '$note'" ||
    fail "tmux would not start the stop pane"
PANE=stop
TTY="$(T display-message -p -t stop '#{pane_tty}')"
# The key wait $1 ("banner" or "closing"): Ctrl-Z, the terminal as it was
# while the run is stopped (the shell printed "$2: 148" and saved the
# settings in $3), fg, and one key ends the wait.
stop_and_go() {
    T send-keys -t stop C-z
    if wait_line "^$2: 148\$"; then
        if wait_file "$WORK/$3" && cmp -s "$WORK/before" "$WORK/$3"; then
            pass "Ctrl-Z at the $1 key wait: the terminal is as it was while the run is stopped"
        else
            fail "Ctrl-Z at the $1 key wait left the terminal as $(cat "$WORK/$3" 2>/dev/null)"
        fi
    else
        fail "Ctrl-Z at the $1 key wait did not stop the run"; show_screen
    fi
    wait_mode '-icanon' && wait_mode '-echo( |$)' ||
        { fail "after fg the $1 key wait has no single-key mode"; show_screen; }
    T send-keys -t stop -l q
}
if wait_line '^  Press any key to continue$' && wait_mode '-icanon'; then
    stop_and_go banner "stop 1" stopped1
    if wait_line "^If you wish to stitch two files together, enter '2'$" && wait_mode ' icanon'; then
        pass "after fg one key ends the banner's wait"
    else
        fail "after fg the banner's wait did not end on one key"; show_screen
    fi
    T send-keys -t stop -l 1; T send-keys -t stop Enter
    wait_line '^Input the name of the input DEM file$' || { fail "stop run: no input prompt"; show_screen; }
    if screen | grep -q 'You must choose'; then fail "after fg a key of the banner's wait reached the mode prompt"; fi
    if screen | grep -q q; then fail "after fg the key q was echoed"; show_screen; fi
    T send-keys -t stop -l in.dem; T send-keys -t stop Enter
    wait_line '^Input the name of the output TGA file$' || fail "stop run: no output prompt"
    T send-keys -t stop -l out4.tga; T send-keys -t stop Enter
    if wait_line '^Press any key to continue$' 20 && wait_mode '-icanon'; then
        stop_and_go closing "stop 2" stopped2
        wait_line '^status 4: 0$' && screen | grep -qx Done &&
            pass "after fg one key ends the closing wait, then Done" ||
            { fail "after fg the closing wait did not end on one key"; show_screen; }
        size="$(stat -c %s "$WORK/out4.tga" 2>/dev/null || echo none)"
        [ "$size" = $((786 + 50 * 40)) ] && pass "the stopped run's image is whole" || fail "out4.tga size $size"
        wait_file "$WORK/after4" && cmp -s "$WORK/before" "$WORK/after4" &&
            pass "terminal settings after the stop runs equal those before" ||
            fail "terminal settings changed by the stop runs"
    else
        fail "stop run: no closing key wait"; show_screen
    fi
else
    fail "the stop pane never reached the key wait"; show_screen
fi
if wait_line '^status 5: 1$' 20; then
    screen | grep -qxF 'Cannot open "gone?[2J??.dem": No such file or directory.' &&
        pass "a name with ESC, DEL and U+009B that does not open shows them as '?'" ||
        { fail "the refused name did not show as 'gone?[2J??.dem'"; show_screen; }
    screen | grep -qxF 'note?[2J???.dem holds no profiles: is it a DEM file?' &&
        pass "a file that holds no DEM is named with '?' for ESC, DEL, U+009B and a Latin-1 0x9B" ||
        { fail "the file that holds no DEM was not shown as 'note?[2J???.dem'"; show_screen; }
else
    fail "the names run did not end with status 1"; show_screen
fi
wait_line '^stop runs over$' || fail "stop pane script did not finish"

[ "$failures" -eq 0 ] && { echo "PASS"; exit 0; }
echo "$failures check(s) failed"
exit 1
