#!/bin/sh
# What a packager does, each in a temporary tree of its own, all at once:
#   gcc     GCC with a distribution's flags and no GoogleTest: the configure
#           says the tests are off, the build's warnings are shown, the docs
#           are installed beside the converter, and the converter installed
#           under DESTDIR converts a fixture to the image every build makes;
#   clang20 the same with clang++-14 and CMAKE_CXX_STANDARD=20, every compile
#           command at -std=c++20 (the packager's standard kept, not 17);
#   gcc23   GCC at CMAKE_CXX_STANDARD=23 with the tests, warnings as errors:
#           every test binary builds;
#   lto     clang++-14 linking statically and across files, with the tests:
#           every test binary links, and the unit tests pass.
# Without clang++-14 the clang20 and lto stages are skipped with a note.
#
#   tests/packaging_test.sh [JOBS]
set -u
SRC=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${1:-$(nproc 2>/dev/null || echo 2)}
CLANG=clang++-14
FIXTURE=$SRC/tests/data/geo_50x40.dem
# The image of geo_50x40.dem, the same bytes from every compiler and platform
# (the interop test compares it with the elevations GDAL reads).
IMAGE_SHA256=bda6ed2ea9c36fd6f4c51bdef8d13d639112662cbf476c624707d2ddee475454
# Debian's dpkg-buildflags for a C++ package (CPPFLAGS folded into CXXFLAGS,
# as debhelper does for CMake), with its build type None: only these flags.
DEBIAN_CXXFLAGS="-g -O2 -ffile-prefix-map=$SRC=. -fstack-protector-strong -Wformat -Werror=format-security -D_FORTIFY_SOURCE=2"
DEBIAN_LDFLAGS="-Wl,-z,relro -Wl,-z,now"

TMP=$(mktemp -d "${TMPDIR:-/tmp}/orvelan-packaging.XXXXXX")
trap 'rm -rf "$TMP"' EXIT

# Each stage writes its log to $TMP/NAME.log and says FAIL: there on a fault.
fail() { echo "FAIL: $*"; return 1; }

configure() {  # NAME CMAKE-OPTIONS...
    name=$1
    shift
    cmake -S "$SRC" -B "$TMP/$name" -DCMAKE_INSTALL_PREFIX=/usr "$@" >"$TMP/$name.configure" 2>&1 ||
        { cat "$TMP/$name.configure"; fail "$name: the configure failed"; }
}

tests_said_off() {  # NAME
    grep -q "Tests are off: GoogleTest was not found" "$TMP/$1.configure" ||
        { cat "$TMP/$1.configure"; fail "$1: the configure does not say that the tests are off"; }
}

# Everything a tree builds, as a packager's `cmake --build` does: in the
# trees with the tests, every test binary.
build() {  # NAME
    cmake --build "$TMP/$1" -j "$JOBS" >"$TMP/$1.build" 2>&1 ||
        { cat "$TMP/$1.build"; fail "$1: the build failed"; }
}

# A packager reads the build log for warnings, which are not errors there:
# each is shown as a note.
show_warnings() {  # NAME
    grep "warning:" "$TMP/$1.build" | sed "s|$SRC/||; s/^/note: $1 warns: /"
    return 0
}

# The converter CONVERTER turns the fixture into the known image; its console
# text goes to $TMP/NAME.console.
converts() {  # NAME CONVERTER
    run="$TMP/$1.run"
    mkdir "$run"
    # Names are at most 39 characters: the fixture is linked under a short one.
    ln -s "$FIXTURE" "$run/in.dem"
    (cd "$run" && printf '1\nin.dem\nout.tga\n' | "$2" >"$TMP/$1.console" 2>"$TMP/$1.stderr") ||
        { cat "$TMP/$1.stderr"; fail "$1: $2 failed on the fixture"; return 1; }
    sum=$(sha256sum <"$run/out.tga" | cut -d' ' -f1)
    [ "$sum" = "$IMAGE_SHA256" ] || fail "$1: $2 made another image of geo_50x40.dem (sha256 $sum)"
}

installs() {  # NAME
    root="$TMP/$1.root"
    DESTDIR="$root" cmake --install "$TMP/$1" >"$TMP/$1.install" 2>&1 ||
        { cat "$TMP/$1.install"; fail "$1: cmake --install failed"; return 1; }
    [ -x "$root/usr/bin/orvelan2" ] || fail "$1: no DESTDIR/usr/bin/orvelan2"
    cmp -s "$root/usr/share/man/man1/orvelan2.1" "$SRC/doc/orvelan2.1" ||
        fail "$1: no DESTDIR/usr/share/man/man1/orvelan2.1"
    for f in README.md LICENSE examples/sample.dem; do
        cmp -s "$root/usr/share/doc/orvelan2/$(basename $f)" "$SRC/$f" ||
            fail "$1: no $f in DESTDIR/usr/share/doc/orvelan2"
    done
    converts "$1" "$root/usr/bin/orvelan2"
}

stage_gcc() {
    export CXXFLAGS="$DEBIAN_CXXFLAGS" LDFLAGS="$DEBIAN_LDFLAGS"
    configure gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=None -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON || return 1
    tests_said_off gcc && build gcc && show_warnings gcc && installs gcc
}

# The packager's standard reaches every compile: none is left at C++17.
stage_clang20() {
    configure clang20 -DCMAKE_CXX_COMPILER=$CLANG -DCMAKE_CXX_STANDARD=20 -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON || return 1
    tests_said_off clang20 && build clang20 && show_warnings clang20 || return 1
    commands="$TMP/clang20/compile_commands.json"
    all=$(grep -c '"command":' "$commands")
    at20=$(grep '"command":' "$commands" | grep -c -e '-std=c++20 ' -e '-std=gnu++20 ')
    if [ "$all" = 0 ] || [ "$at20" != "$all" ] || grep -q -e '-std=c++17' -e '-std=gnu++17' "$commands"; then
        grep '"command":' "$commands"
        fail "clang20: $at20 of $all compile commands at -std=c++20 with CMAKE_CXX_STANDARD=20"
        return 1
    fi
    installs clang20
}

# A later standard with the tests on: GCC 12's -Wrestrict, for one, warns
# about some string code at C++20 and 23 that it takes at 17.
stage_gcc23() {
    configure gcc23 -DCMAKE_CXX_COMPILER=g++ -DCMAKE_CXX_STANDARD=23 -DBUILD_TESTING=ON \
        -DORVELAN_REQUIRE_TESTS=ON -DORVELAN_WERROR=ON && build gcc23
}

stage_lto() {
    configure lto -DCMAKE_CXX_COMPILER=$CLANG -DORVELAN_STATIC_LTO=ON -DBUILD_TESTING=ON \
        -DORVELAN_REQUIRE_TESTS=ON -DORVELAN_WERROR=ON || return 1
    ! grep "Link-time optimisation is not available" "$TMP/lto.configure" || echo "note: lto: linked without it"
    build lto || return 1
    ! readelf -l "$TMP/lto/orvelan2" | grep "program interpreter" || fail "lto: the converter is linked dynamically" || return 1
    (cd "$TMP/lto" && ctest -j "$JOBS" -L unit --output-on-failure) >"$TMP/lto.ctest" 2>&1 ||
        { cat "$TMP/lto.ctest"; fail "lto: the unit tests failed"; return 1; }
    grep "tests passed" "$TMP/lto.ctest"
    converts lto "$TMP/lto/orvelan2"
}

stages="gcc gcc23"
if command -v $CLANG >/dev/null 2>&1; then
    stages="gcc gcc23 clang20 lto"
else
    printf '\n== clang20, lto\n   skipped: %s not found (Debian: apt-get install clang-14)\n' "$CLANG"
fi
for s in $stages; do
    (start=$(date +%s); stage_$s >"$TMP/$s.log" 2>&1; echo $? >"$TMP/$s.status"
     echo $(($(date +%s) - start)) >"$TMP/$s.seconds") &
done
wait

failed=0
for s in $stages; do
    printf '\n== %s (%s s)\n' "$s" "$(cat "$TMP/$s.seconds")"
    sed 's/^/   /' "$TMP/$s.log"
    if [ "$(cat "$TMP/$s.status")" = 0 ]; then echo "   passed"; else echo "   FAILED"; failed=1; fi
done
# The two installed converters say the same on the console.
if [ -f "$TMP/gcc.console" ] && [ -f "$TMP/clang20.console" ] && ! cmp -s "$TMP/gcc.console" "$TMP/clang20.console"; then
    diff "$TMP/gcc.console" "$TMP/clang20.console"
    echo "FAIL: the GCC and clang converters' console texts differ"
    failed=1
fi
exit $failed
