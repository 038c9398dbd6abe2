# Top-level commands. The build itself is CMake's; these are the entry points.
# `build` and `run` need a C++17 compiler, CMake and make only: the tests, and
# GoogleTest with them, are configured by `test` alone. A packager's plain
# CMake commands do the same (see README.md, Packages).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build
ASAN_BUILD := build-asan
SCALAR_BUILD := build-scalar
FUZZ_BUILD := build-fuzz
AARCH64_BUILD := build-aarch64
AARCH64_GTEST_BUILD := build-aarch64-gtest
I686_BUILD := build-i686
I686_GTEST_BUILD := build-i686-gtest
# GoogleTest's sources, built with the cross compiler for the aarch64 unit
# tests (Debian's googletest package puts them here).
GTEST_SOURCE ?= /usr/src/googletest
WINDOWS_BUILD := build-windows
FUZZ_SECONDS ?= 600
PREFIX ?= /usr/local
DESTDIR ?=
MAKEFLAGS += --no-print-directory

.PHONY: build run test test-release test-memcheck test-asan test-scalar test-packaging test-cross build-aarch64 \
        build-aarch64-tests build-i686-tests build-windows install uninstall bench fuzz fuzz-replay clean help

# A tree configured once keeps its settings: after `make test` the same tree
# builds the converter without reconfiguring or rebuilding it. `make build`
# links the converter statically and optimised across files, for the start-up
# time that `make bench` shows.
build: ## the converter and the DEM generator, optimised and linked statically (build/)
	@[ -f $(BUILD)/Makefile ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DORVELAN_STATIC_LTO=ON \
	    -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target orvelan2 demgen

run: build ## builds and starts the converter in this terminal
	@./$(BUILD)/orvelan2

# The test trees treat warnings as errors; a user's `make build` does not.
TEST_OPTIONS := -DBUILD_TESTING=ON -DORVELAN_REQUIRE_TESTS=ON -DORVELAN_WERROR=ON
# The release tree builds the converter as `make build` does.
RELEASE_OPTIONS := -DCMAKE_BUILD_TYPE=Release -DORVELAN_STATIC_LTO=ON
# The cross builds do too when they are built for `make test-cross`.
CROSS_WERROR ?= OFF
test-cross: CROSS_WERROR = ON

test: test-release test-memcheck test-asan test-scalar ## every test: the four steps below, one after another

test-release: ## the release tree's unit and end-to-end tests
	@echo "== release build: unit and end-to-end tests"
	@cmake -S . -B $(BUILD) $(RELEASE_OPTIONS) $(TEST_OPTIONS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@tests/ctest.sh $(BUILD) -j $(JOBS) -LE memcheck

# The end-to-end tests of the release tree again, every converter run under
# valgrind's memcheck (about a minute).
test-memcheck: ## the end-to-end tests again, each converter run under valgrind
	@echo "== memcheck: the end-to-end tests again, each converter run under valgrind"
	@cmake -S . -B $(BUILD) $(RELEASE_OPTIONS) $(TEST_OPTIONS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@tests/ctest.sh $(BUILD) -j $(JOBS) -L memcheck

# The same tests, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: ## every test on a build with AddressSanitizer and UndefinedBehaviorSanitizer
	@echo "== sanitizer build: the tests with AddressSanitizer and UndefinedBehaviorSanitizer"
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELAN_SANITIZE=ON $(TEST_OPTIONS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@tests/ctest.sh $(ASAN_BUILD) -j $(JOBS)

# The portable twins of the SSE2 paths and of the bit-count builtins: every
# test but memcheck again, on a release tree of its own that forces them.
test-scalar: ## every test but memcheck with the portable paths forced
	@echo "== portable build: the tests again with the portable paths forced"
	@cmake -S . -B $(SCALAR_BUILD) -DCMAKE_BUILD_TYPE=Release -DORVELAN_SCALAR=ON $(TEST_OPTIONS) >/dev/null
	@cmake --build $(SCALAR_BUILD) -j $(JOBS)
	@tests/ctest.sh $(SCALAR_BUILD) -j $(JOBS) -LE memcheck

# What a packager does, in temporary trees (25 seconds with 15 jobs): GCC
# with a distribution's flags and without GoogleTest, GCC at C++23 with the
# tests, clang at C++20, and clang's static, link-time optimised build with
# the tests; each installed converter makes the fixture's image.
test-packaging: ## the builds a packager makes, in temporary trees, installed and run
	@echo "== packaging: the builds a packager makes, installed and run"
	@tests/packaging_test.sh $(JOBS)

# Cross builds: the converter and the extended type's digest for 64-bit ARM
# Linux and for 64-bit Windows. `make test-cross` builds the aarch64 unit
# tests too, against GoogleTest built here from its sources with the cross
# compiler; the Windows tree builds what a plain Windows build builds.
build-aarch64: ## the converter and the digest for 64-bit ARM Linux (build-aarch64/)
	@cmake -S . -B $(AARCH64_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
	    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DORVELAN_WERROR=$(CROSS_WERROR) >/dev/null
	@cmake --build $(AARCH64_BUILD) -j $(JOBS) --target orvelan2 extended_digest

# GoogleTest from its sources for a cross tree: $(call gtest_for,TOOLCHAIN,DIR)
# installs it once into the staging root DIR/root, under the prefix that a
# cross toolchain's find-root search looks in.
STAGED_PREFIX := /usr
gtest_for = [ -f $(2)/root$(STAGED_PREFIX)/include/gtest/gtest.h ] || { \
	    cmake -S $(GTEST_SOURCE) -B $(2) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/$(1) \
	        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(STAGED_PREFIX) -DBUILD_GMOCK=OFF >/dev/null && \
	    cmake --build $(2) -j $(JOBS) >/dev/null && \
	    DESTDIR=$(CURDIR)/$(2)/root cmake --install $(2) >/dev/null; }

build-aarch64-tests: ## the aarch64 tree with its tests, against GoogleTest built here
	@$(call gtest_for,cmake/aarch64-linux-gnu.cmake,$(AARCH64_GTEST_BUILD))
	@cmake -S . -B $(AARCH64_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
	    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DORVELAN_REQUIRE_TESTS=ON -DORVELAN_WERROR=$(CROSS_WERROR) \
	    -DORVELAN_CROSS_ROOT=$(CURDIR)/$(AARCH64_GTEST_BUILD)/root >/dev/null
	@cmake --build $(AARCH64_BUILD) -j $(JOBS)

# 32-bit x86 Linux, every test included: the programs run here natively. A
# machine whose g++ cannot link -m32 programs gets a note instead.
build-i686-tests: ## the 32-bit x86 Linux tree with every test (build-i686/)
	@if printf 'int main() { return 0; }\n' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null; then \
	    $(call gtest_for,cmake/i686-linux-gnu.cmake,$(I686_GTEST_BUILD)) && \
	    cmake -S . -B $(I686_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake \
	        -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DORVELAN_REQUIRE_TESTS=ON -DORVELAN_WERROR=$(CROSS_WERROR) \
	        -DCMAKE_PREFIX_PATH=$(CURDIR)/$(I686_GTEST_BUILD)/root$(STAGED_PREFIX) >/dev/null && \
	    cmake --build $(I686_BUILD) -j $(JOBS); \
	else \
	    echo "build-i686-tests: skipped: g++ -m32 cannot link here (Debian: install g++-12-multilib)"; \
	fi

build-windows: ## the converter and the digest for 64-bit Windows (build-windows/)
	@cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
	    -DCMAKE_BUILD_TYPE=Release -DORVELAN_WERROR=$(CROSS_WERROR) >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The cross builds run here, under qemu-aarch64 and wine and natively for
# i686: the aarch64 unit tests, the native end-to-end tests with each cross
# converter, and every test of the i686 tree.
test-cross: build-aarch64-tests build-windows build-i686-tests ## the cross builds run here: qemu-aarch64, wine and i686
	@cmake -S . -B $(BUILD) $(RELEASE_OPTIONS) $(TEST_OPTIONS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@tests/cross_test.sh $(BUILD) $(AARCH64_BUILD) $(WINDOWS_BUILD) $(I686_BUILD)

# Through CMake's install rules, as a packager's `cmake --install` does;
# uninstall removes what the last install of this tree put in place (the
# manifest holds the paths without DESTDIR).
install: build ## installs the converter and its manual page under PREFIX (DESTDIR honoured)
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall: ## removes what the last install of build/ put in place
	@[ -f $(BUILD)/install_manifest.txt ] || { echo "make uninstall: nothing installed from $(BUILD)" >&2; exit 1; }
	@DESTDIR="$(DESTDIR)" awk '{ printf "%s%s%c", ENVIRON["DESTDIR"], $$0, 0 }' $(BUILD)/install_manifest.txt | xargs -0 rm -fv

bench: build ## times the converter on generated DEMs beside wc, cat and a floor program (BENCH_BASELINE=another converter runs beside it); asserts nothing
	@cmake --build $(BUILD) -j $(JOBS) --target with_input
	@tools/bench.sh $(BUILD)

fuzz: ## fuzzes the converter for FUZZ_SECONDS (600 by default), new inputs kept in fuzz/corpus
	@tools/fuzz.sh $(FUZZ_BUILD) run $(FUZZ_SECONDS)

fuzz-replay: ## every committed fuzz input once, then 60 s of fuzzing from a fixed seed
	@tools/fuzz.sh $(FUZZ_BUILD) replay

clean: ## removes every build tree
	rm -rf $(BUILD) $(ASAN_BUILD) $(SCALAR_BUILD) $(FUZZ_BUILD) $(AARCH64_BUILD) $(AARCH64_GTEST_BUILD) $(I686_BUILD) $(I686_GTEST_BUILD) $(WINDOWS_BUILD)

# Each target with its line: the text after "##" on the target's own line.
help: ## lists every target with what it does
	@awk -F ':.*## ' '/^[a-z0-9-]+:.*## / { printf "  make %-20s %s\n", $$1, $$2 }' $(firstword $(MAKEFILE_LIST))
