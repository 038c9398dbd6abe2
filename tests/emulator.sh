# The shell tests' way to start the converter, sourced by each: the words of
# ORVELAN_EMULATOR (a cross tree's qemu, see tests/CMakeLists.txt) go before
# every program of the build under test, none for a program of this machine.
#
#   . "$(dirname "$0")/emulator.sh"
#   emulated "$BIN" ARGS...     runs the program as this build's programs run
#   skip_if_emulated WHY        exit 77 with the reason under an emulator

ORVELAN_EMULATOR="${ORVELAN_EMULATOR:-}"

# The emulator's words are split at blanks on purpose: they name system
# programs and folders ("qemu-s390x -L /usr/s390x-linux-gnu").
emulated() {
    # shellcheck disable=SC2086
    $ORVELAN_EMULATOR "$@"
}

skip_if_emulated() {
    [ -z "$ORVELAN_EMULATOR" ] || { echo "skipped: under the emulator ($ORVELAN_EMULATOR) $1"; exit 77; }
}

# A script at $1 that starts the program $2 as emulated() does, for a caller
# that needs one file to execute (a shell in a terminal, a link's target).
emulated_launcher() {
    if [ -z "$ORVELAN_EMULATOR" ]; then
        ln -s "$2" "$1"
    else
        printf '#!/bin/sh\nexec %s "%s" "$@"\n' "$ORVELAN_EMULATOR" "$2" >"$1" && chmod +x "$1"
    fi
}
