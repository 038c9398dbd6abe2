#!/bin/sh
# The whole suite from a source tree that nobody may write, as a build farm
# builds: a copy of this tree made read-only, configured and built in a folder
# whose path holds a blank (the copy's path and the temporary folder's hold
# one too), and every test run there by a user who is not root and owns
# nothing but those two folders. A test that writes beside its fixtures,
# takes a read-only copy for a missing tool, or splits a path at its blank,
# fails or says so here.
#
#   tests/read_only_tree_test.sh [JOBS [CTEST OPTIONS...]]   (as root; exit 77 otherwise)
set -u
SRC="$(cd "$(dirname "$0")/.." && pwd)"
JOBS="${1:-2}"
[ $# = 0 ] || shift
# The unprivileged user: nobody, in the group of its own entry.
RUNNER=nobody
[ "$(id -u)" = 0 ] || { echo "skipped: only root can make a tree that its user cannot write and run the tests as $RUNNER"; exit 77; }
id "$RUNNER" >/dev/null 2>&1 || { echo "skipped: no user $RUNNER to run the tests as"; exit 77; }
GROUP="$(id -gn "$RUNNER")"

ROOT="$(mktemp -d "${TMPDIR:-/tmp}/orvelan-read-only.XXXXXX")"
trap 'chmod -R u+w "$ROOT" 2>/dev/null; rm -rf "$ROOT"' EXIT
chmod 755 "$ROOT"
TREE="$ROOT/source tree"
BUILD="$ROOT/build tree"
SCRATCH="$ROOT/temporary files"
mkdir "$TREE" "$BUILD" "$SCRATCH"

# The sources as a clean clone holds them: no build trees.
(cd "$SRC" && tar -cf - --exclude='./build' --exclude='./build-*' --exclude='./.git' .) | (cd "$TREE" && tar -xf -) ||
    { echo "FAIL: the copy of $SRC"; exit 1; }
chmod -R a-w "$TREE"
chown "$RUNNER:$GROUP" "$BUILD" "$SCRATCH"

# Real DEMs beside the project: the copy has none beside it, so the test is
# pointed at them where they are.
REAL_DEMS="$(cd "$SRC/.." && pwd)/shared/real-dems"
as_runner() {
    setpriv --reuid="$RUNNER" --regid="$GROUP" --clear-groups --reset-env \
        env HOME="$SCRATCH" TMPDIR="$SCRATCH" ORVELAN_REAL_DEMS="$REAL_DEMS" "$@"
}
as_runner sh -c 'touch "$1/probe"' sh "$TREE" 2>/dev/null &&
    { echo "FAIL: $RUNNER can write the read-only copy"; exit 1; }

as_runner cmake -S "$TREE" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DORVELAN_REQUIRE_TESTS=ON \
    -DORVELAN_WERROR=ON >"$ROOT/configure.log" 2>&1 || { cat "$ROOT/configure.log"; echo "FAIL: configure"; exit 1; }
as_runner cmake --build "$BUILD" -j "$JOBS" >"$ROOT/build.log" 2>&1 || { tail -n 40 "$ROOT/build.log"; echo "FAIL: build"; exit 1; }
as_runner "$TREE/tests/ctest.sh" "$BUILD" -j "$JOBS" "$@"
