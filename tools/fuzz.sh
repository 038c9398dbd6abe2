#!/bin/bash
# Builds and runs the converter's fuzz target (fuzz/fuzz_converter.cpp).
#
#   tools/fuzz.sh BUILDDIR run [SECONDS]  fuzz for SECONDS (default 600) on two
#                                         workers, new inputs kept in fuzz/corpus
#   tools/fuzz.sh BUILDDIR replay         every committed input once, then 60 s
#                                         of fuzzing from a fixed seed; non-zero
#                                         exit on any crash, leak, UB or timeout
#   tools/fuzz.sh BUILDDIR merge          shrink fuzz/corpus to the inputs that
#                                         add coverage
#   tools/fuzz.sh BUILDDIR seed           rewrite the seed inputs from
#                                         tests/data and the DEM generator
#
# Findings land in BUILDDIR/findings/ (crash-*, leak-*, timeout-*, oom-*).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:?usage: tools/fuzz.sh BUILDDIR run [SECONDS] | replay | merge | seed}"
ACTION="${2:?usage: tools/fuzz.sh BUILDDIR run [SECONDS] | replay | merge | seed}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
CORPUS="$ROOT/fuzz/corpus"
FINDINGS="$BUILD/findings"
TARGET="$BUILD/fuzz_converter"

pick_clang() {
    local c
    for c in clang++-14 clang++; do
        if command -v "$c" >/dev/null 2>&1; then echo "$c"; return; fi
    done
    echo "tools/fuzz.sh: clang++ not found" >&2
    exit 1
}

build() {
    cmake -S "$ROOT/fuzz" -B "$BUILD" -DCMAKE_CXX_COMPILER="$(pick_clang)" -DORVELAN_WERROR=ON >/dev/null
    cmake --build "$BUILD" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
}

# Limits on one input: its size (the target passes over larger ones too), its
# time and its memory.
COMMON=(-max_len=65536 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$FINDINGS/"
        -dict="$ROOT/fuzz/dem.dict" -print_final_stats=1)

seed() {
    local demgen="$ROOT/build/demgen" tmp
    [ -x "$demgen" ] || { echo "tools/fuzz.sh: build the demgen target in build/ first" >&2; exit 1; }
    tmp="$(mktemp -d)"
    trap 'rm -rf "$tmp"' RETURN
    local data="$ROOT/tests/data" m="<<DEM>>"
    # name answers dem1 [dem2]
    put() {
        local name="$1" answers="$2"
        { printf '%b' "$answers"; printf '%s' "$m"; cat "$3";
          if [ $# -ge 4 ]; then printf '%s' "$m"; cat "$4"; fi; } >"$CORPUS/seed-$name"
    }
    gen() { local out="$1"; shift; "$demgen" "$@" "$tmp/$out"; }
    mkdir -p "$CORPUS"
    rm -f "$CORPUS"/seed-*
    put gdal-geo-m1 '1\na.dem\nout.tga\n' "$data/geo_50x40.dem"
    put gdal-crlf-m1 '1\r\na.dem\r\nout.tga\r\n' "$data/geo_50x40_crlf.dem"
    put gdal-void-m2-same '2\na.dem\na.dem\nout.tga\n' "$data/geo_50x40_void.dem"
    put gdal-utm-m1-retries 'x1\nnope.dem\n.\na.dem\na.dem\nout.tga\n' "$data/utm_50x40_neg.dem"
    gen a.dem --profiles 5 --length 7 --vary --eol lf
    put gen-vary-lf-m1 '1\na.dem\nout.tga\n' "$tmp/a.dem"
    gen a.dem --lengths 5,7,6 --eol none
    put gen-567-none-m1 '1\na.dem\nout.tga\n' "$tmp/a.dem"
    gen a.dem --profiles 6 --length 9 --utm --newer --void 1:0,2:8,3:4 --min -50 --max 900 --eol crlf
    put gen-utm-newer-void-crlf-m1 '1\na.dem\nout.tga\n' "$tmp/a.dem"
    gen a.dem --profiles 8 --length 12 --landscape F --newer --eol none
    gen b.dem --profiles 6 --length 12 --vary --landscape ramp --eol lf
    put gen-F-ramp-m2 '2\na.dem\nb.dem\nout.tga\n' "$tmp/a.dem" "$tmp/b.dem"
    gen a.dem --profiles 4 --length 6 --vary --void 0:0,2:5 --eol crlf
    gen b.dem --profiles 4 --length 5 --utm --newer --landscape index --eol crlf
    put gen-void-index-crlf-m2 '2\na.dem\nb.dem\nout.tga\n' "$tmp/a.dem" "$tmp/b.dem"
    gen a.dem --profiles 3 --length 4 --landscape flat --eol lf
    gen b.dem --profiles 5 --length 4 --eol lf
    put gen-second-wider-m2 '2\na.dem\nb.dem\nout.tga\n' "$tmp/a.dem" "$tmp/b.dem"
    gen a.dem --profiles 1 --length 1 --min 7 --max 7 --eol none
    put gen-1x1-flat-m1 '1\na.dem\nout.tga\n' "$tmp/a.dem"
    gen a.dem --profiles 20 --length 30 --vary --newer --eol lf
    gen b.dem --profiles 20 --length 30 --vary --newer --utm --eol lf
    put gen-newer-20x30-m2 '2\na.dem\nb.dem\nout.tga\n' "$tmp/a.dem" "$tmp/b.dem"
    : >"$tmp/empty.dem"
    put empty-dem-m1 '1\na.dem\nout.tga\n' "$tmp/empty.dem"
    printf '1\nnope.dem\n' >"$CORPUS/seed-answers-end-early"
}

case "$ACTION" in
    run)
        SECONDS_TO_RUN="${3:-600}"
        build
        mkdir -p "$FINDINGS" "$CORPUS"
        cd "$BUILD"
        touch .run-start
        # Two workers share the corpus directory; their logs are fuzz-N.log
        # here. A worker that finds something stops; the parent still ends 0,
        # so the findings directory decides.
        "$TARGET" "${COMMON[@]}" -max_total_time="$SECONDS_TO_RUN" -jobs=2 -workers=2 \
            "$CORPUS" || true
        new_findings="$(find "$FINDINGS" -type f -newer .run-start)"
        if [ -n "$new_findings" ]; then
            echo "tools/fuzz.sh: findings:" >&2
            echo "$new_findings" >&2
            exit 1
        fi
        grep -h 'stat::number_of_executed_units' fuzz-*.log 2>/dev/null || true
        echo "corpus: $(find "$CORPUS" -type f | wc -l) files, $(du -sh "$CORPUS" | cut -f1)"
        ;;
    replay)
        build
        mkdir -p "$FINDINGS"
        scratch="$(mktemp -d)"
        trap 'rm -rf "$scratch"' EXIT
        cd "$BUILD"
        # Every committed input once, then a fixed-seed run that writes its
        # new inputs to a scratch directory, leaving the committed corpus alone.
        "$TARGET" "${COMMON[@]}" -runs=0 "$CORPUS"
        "$TARGET" "${COMMON[@]}" -seed=1 -max_total_time=60 "$scratch" "$CORPUS"
        ;;
    merge)
        build
        merged="$(mktemp -d)"
        trap 'rm -rf "$merged"' EXIT
        cd "$BUILD"
        "$TARGET" "${COMMON[@]}" -merge=1 -use_counters=0 "$merged" "$CORPUS"
        # Keep the named seeds; replace the rest with the merged set.
        find "$CORPUS" -maxdepth 1 -type f ! -name 'seed-*' -delete
        for f in "$merged"/*; do
            [ -e "$f" ] || continue
            cmp -s "$f" "$CORPUS/$(basename "$f")" 2>/dev/null || cp "$f" "$CORPUS/"
        done
        for s in "$CORPUS"/seed-*; do
            h="$(sha1sum "$s" | cut -d' ' -f1)"
            rm -f "$CORPUS/$h"
        done
        ;;
    seed)
        seed
        ;;
    *)
        echo "tools/fuzz.sh: unknown action $ACTION" >&2
        exit 2
        ;;
esac
