#!/bin/sh
# A build with flags that change floating-point rules stops with a line that
# names the flag; the same source with the project's own flags compiles.
#
# Usage: float_rules_test.sh CXX SOURCE_DIR [FLAGS...]   (FLAGS: the build's own, e.g. -std=c++17)
set -u
CXX="${1:?usage: float_rules_test.sh CXX SOURCE_DIR [FLAGS...]}"
SRC="${2:?}"
shift 2
TMP="$(mktemp -d "${TMPDIR:-/tmp}/orvelan-float-rules.XXXXXX")"
trap 'rm -rf "$TMP"' EXIT
printf '#include "numeric/extended.h"\nint main() { return 0; }\n' >"$TMP/probe.cpp"

failures=0
compile() { "$CXX" "$@" -I"$SRC" -fsyntax-only "$TMP/probe.cpp" >"$TMP/log" 2>&1; }

compile "$@" || { echo "FAIL: the probe does not compile with the build's flags: $(cat "$TMP/log")"; failures=1; }

# Each line: the flags a packager might add | the flag the refusal names.
# -freciprocal-math and -fassociative-math take effect only with signed zeros
# and traps given up too, as -ffast-math gives them up.
while IFS='|' read -r flags named; do
    [ -n "$flags" ] || continue
    # The compiler's own list: clang has no macro for -fno-signed-zeros alone.
    probe="$("$CXX" $flags -dM -E -x c++ /dev/null 2>/dev/null)"
    case "$probe" in
        *__FAST_MATH__*|*"__FINITE_MATH_ONLY__ 1"*|*__NO_SIGNED_ZEROS__*|*__RECIPROCAL_MATH__*|*__ASSOCIATIVE_MATH__*) ;;
        *) echo "note: $CXX announces nothing for $flags; not checked"; continue ;;
    esac
    if compile "$@" $flags; then
        echo "FAIL: $flags compiles"
        failures=$((failures + 1))
    elif ! grep -q "build without $named" "$TMP/log"; then
        echo "FAIL: $flags is refused without naming $named: $(cat "$TMP/log")"
        failures=$((failures + 1))
    fi
done <<'CASES'
-ffast-math|-ffast-math
-Ofast|-ffast-math
-ffinite-math-only|-ffinite-math-only
-fno-signed-zeros|-fno-signed-zeros
-fno-signed-zeros -fno-trapping-math -freciprocal-math|-freciprocal-math
-fno-signed-zeros -fno-trapping-math -fassociative-math|-fassociative-math
CASES

[ "$failures" = 0 ] && echo "float rules: every changing flag refused, the build's own flags accepted"
[ "$failures" = 0 ]
