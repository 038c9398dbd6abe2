# A wine console on a tmux pane, for the Windows tests that type at the
# converter: sourced once WORK, DIR, WINE, EXE and fail() are set.
#
#   console_start NAME CASE   a pane session NAME running the converter in
#                             $DIR (one of that name before it is renamed out
#                             of the way); the pane shows "status N" at the
#                             end; CASE names the run in failure messages
#   screen                    the pane's whole text
#   wait_for [-x] TEXT        up to 20 seconds (wine's first start is slow)
#                             for a line holding TEXT, or that is it with -x
#   step [-x] TEXT            wait_for, or a failure that shows the pane
#   type_line TEXT, keys KEY...  typed at the pane

T() { tmux -S "$WORK/tmux.sock" "$@"; }

console_start() {
    console=$1
    console_case=$2
    cat >"$WORK/pane.sh" <<PANE
cd "$DIR"
$WINE "$EXE"
echo "status \$?"
exec sleep 600
PANE
    T rename-session -t "$console" "done$SECONDS$RANDOM" >/dev/null 2>&1
    T -f /dev/null new-session -d -s "$console" -x 100 -y 50 "bash --norc --noprofile '$WORK/pane.sh'"
}

screen() { T capture-pane -p -J -S - -t "$console"; }

wait_for() {
    local deadline=$((SECONDS + 20))
    until screen | grep -qaF "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

step() { wait_for "$@" || { fail "$console_case: no line '$*' on the console"; screen; return 1; }; }
type_line() { T send-keys -t "$console" -l "$1"; T send-keys -t "$console" Enter; }
keys() { T send-keys -t "$console" "$@"; }
