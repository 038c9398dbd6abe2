#!/bin/sh
# Runs ctest in BUILDDIR with the given options, then lists every test or test
# case that was skipped, with the reason it printed: what to install where an
# install would let it run, and why it cannot run here otherwise.
#
#   tests/ctest.sh BUILDDIR [CTEST OPTIONS...]
set -u
BUILD="${1:?usage: tests/ctest.sh BUILDDIR [CTEST OPTIONS...]}"
shift
cd "$BUILD" || exit 1
ctest --output-on-failure "$@"
status=$?
LOG=Testing/Temporary/LastTest.log
# A test's own "skipped: ..." or "SKIP: ..." line, and GoogleTest's skip
# notice ("FILE:LINE: Skipped", the message, "[  SKIPPED ] CASE (N ms)").
[ -f "$LOG" ] && awk '
    /^[0-9]+\/[0-9]+ Test: / { test = $3 }
    /^(skipped|SKIP): / { reasons[++n] = test ": " $0 }
    gtest && /^\[  SKIPPED \] .*\(/ { reasons[++n] = test ": " $4 ": " why; gtest = 0; next }
    gtest { why = why (why == "" ? "" : " ") $0 }
    /: Skipped$/ { gtest = 1; why = "" }
    END {
        if (n == 0) exit
        print "\nSkipped here, and why:"
        for (k = 1; k <= n; ++k) print "  " reasons[k]
    }' "$LOG"
exit $status
