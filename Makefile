# Top-level commands. The build itself is CMake's; these are the entry points.
# `build` and `run` need a C++17 compiler, CMake and make only: the tests, and
# GoogleTest with them, are configured by `test` alone. A packager's plain
# CMake commands do the same (see README.md, Packages).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build
# The test trees are apart from build/, so that the user's tree keeps the
# settings of `make build` (no -Werror) whatever the tests did.
RELEASE_BUILD := build-release
ASAN_BUILD := build-asan
SCALAR_BUILD := build-scalar
FUZZ_BUILD := build-fuzz
AARCH64_BUILD := build-aarch64
AARCH64_GTEST_BUILD := build-aarch64-gtest
S390X_BUILD := build-s390x
PPC64LE_BUILD := build-ppc64le
ARMHF_BUILD := build-armhf
RISCV64_BUILD := build-riscv64
I686_BUILD := build-i686
I686_GTEST_BUILD := build-i686-gtest
# GoogleTest's sources, built with the cross compiler for the aarch64 unit
# tests (Debian's googletest package puts them here).
GTEST_SOURCE ?= /usr/src/googletest
WINDOWS_BUILD := build-windows
WINDOWS_GTEST_BUILD := build-windows-gtest
WINDOWS_TESTS_BUILD := build-windows-tests
# `make package`: a tree of its own, built as a distribution builds, for /usr.
DEB_BUILD := build-deb
VERSION := $(shell sed -n 's/^project.orvelan2 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
DEB_ARCH := $(shell dpkg --print-architecture 2>/dev/null || echo amd64)
DEB_PACKAGE := $(DEB_BUILD)/orvelan2_$(VERSION)_$(DEB_ARCH).deb
WINDOWS_PACKAGE := $(WINDOWS_BUILD)/orvelan2-$(VERSION)-win64.zip
FUZZ_SECONDS ?= 600
PREFIX ?= /usr/local
DESTDIR ?=
MAKEFLAGS += --no-print-directory

.PHONY: build run test test-release test-memcheck test-asan test-scalar test-packaging test-cross test-cross-all \
        build-aarch64 build-aarch64-tests build-s390x-tests build-ppc64le-tests build-armhf-tests build-riscv64-tests \
        build-i686-tests build-windows build-windows-tests install uninstall package package-windows \
        test-release-packages bench fuzz fuzz-replay clean help

# A build/ that a test once configured with warnings as errors is set back;
# a tree named with BUILD=... is left as it is configured.
ifeq ($(origin BUILD),file)
RESET_WERROR = ! grep -qs '^ORVELAN_WERROR:BOOL=ON' "$(BUILD)/CMakeCache.txt" || \
	cmake -S . -B "$(BUILD)" -DORVELAN_WERROR=OFF >/dev/null
else
RESET_WERROR = :
endif
# A tree configured once keeps its settings; the tests build in trees of
# their own and leave this one as `make build` configured it. `make build`
# links the converter statically and optimised across files, for the start-up
# time that `make bench` shows.
build: ## the converter and the DEM generator, optimised and linked statically (build/)
	@$(RESET_WERROR)
	@[ -f "$(BUILD)/Makefile" ] || cmake -S . -B "$(BUILD)" -DCMAKE_BUILD_TYPE=Release -DORVELAN_STATIC_LTO=ON \
	    -DBUILD_TESTING=OFF >/dev/null
	@cmake --build "$(BUILD)" -j $(JOBS) --target orvelan2 demgen

run: build ## builds and starts the converter in this terminal
	@"./$(BUILD)/orvelan2"

# The test trees treat warnings as errors; a user's `make build` does not.
TEST_OPTIONS := -DBUILD_TESTING=ON -DORVELAN_REQUIRE_TESTS=ON -DORVELAN_WERROR=ON
# The release tree builds the converter as `make build` does.
RELEASE_OPTIONS := -DCMAKE_BUILD_TYPE=Release -DORVELAN_STATIC_LTO=ON
# The cross builds do too when they are built for `make test-cross`.
CROSS_WERROR ?= OFF
test-cross: CROSS_WERROR = ON

test: test-release test-memcheck test-asan test-scalar ## every test: the four steps below, one after another

test-release: ## the release tree's unit and end-to-end tests (build-release/)
	@echo "== release build: unit and end-to-end tests"
	@cmake -S . -B $(RELEASE_BUILD) $(RELEASE_OPTIONS) $(TEST_OPTIONS) >/dev/null
	@cmake --build $(RELEASE_BUILD) -j $(JOBS)
	@tests/ctest.sh $(RELEASE_BUILD) -j $(JOBS) -LE memcheck

# The end-to-end tests of the release tree again, every converter run under
# valgrind's memcheck (about a minute).
test-memcheck: ## the end-to-end tests again, each converter run under valgrind
	@echo "== memcheck: the end-to-end tests again, each converter run under valgrind"
	@cmake -S . -B $(RELEASE_BUILD) $(RELEASE_OPTIONS) $(TEST_OPTIONS) >/dev/null
	@cmake --build $(RELEASE_BUILD) -j $(JOBS)
	@tests/ctest.sh $(RELEASE_BUILD) -j $(JOBS) -L memcheck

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
# Linux and for 64-bit Windows. The test trees of the cross builds hold every
# test, against GoogleTest built here from its sources with the cross
# compiler; qemu runs the Linux ones (the toolchain file names it), wine the
# Windows unit tests.
build-aarch64: ## the converter and the digest for 64-bit ARM Linux (build-aarch64/)
	@cmake -S . -B "$(AARCH64_BUILD)" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
	    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DORVELAN_WERROR=$(CROSS_WERROR) >/dev/null
	@cmake --build "$(AARCH64_BUILD)" -j $(JOBS) --target orvelan2 extended_digest

# GoogleTest from its sources for a cross tree: $(call gtest_for,TOOLCHAIN,DIR)
# installs it once into the staging root DIR/root, under the prefix that a
# cross toolchain's find-root search looks in.
STAGED_PREFIX := /usr
gtest_for = [ -f "$(2)/root$(STAGED_PREFIX)/include/gtest/gtest.h" ] || { \
	    cmake -S "$(GTEST_SOURCE)" -B "$(2)" -DCMAKE_TOOLCHAIN_FILE="$(CURDIR)/$(1)" \
	        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(STAGED_PREFIX) -DBUILD_GMOCK=OFF $(3) >/dev/null && \
	    cmake --build "$(2)" -j $(JOBS) >/dev/null && \
	    DESTDIR="$(CURDIR)/$(2)/root" cmake --install "$(2)" >/dev/null; }

# A Linux cross tree with every test: $(call cross_tests,TRIPLET,ARCH) builds
# build-ARCH/ with cmake/TRIPLET.cmake against GoogleTest built for it in
# build-ARCH-gtest/. A machine without the cross compiler gets a note, and
# tests/cross_test.sh says that the tree has no tests.
cross_tests = if command -v $(1)-g++ >/dev/null 2>&1; then \
	    $(call gtest_for,cmake/$(1).cmake,build-$(2)-gtest) && \
	    cmake -S . -B "build-$(2)" -DCMAKE_TOOLCHAIN_FILE=cmake/$(1).cmake \
	        -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DORVELAN_REQUIRE_TESTS=ON -DORVELAN_WERROR=$(CROSS_WERROR) \
	        -DORVELAN_CROSS_ROOT="$(CURDIR)/build-$(2)-gtest/root" >/dev/null && \
	    cmake --build "build-$(2)" -j $(JOBS); \
	else \
	    echo "build-$(2)-tests: skipped: no $(1)-g++ here (Debian: install g++-$(1))"; \
	fi

build-aarch64-tests: ## the 64-bit ARM Linux tree with every test (build-aarch64/)
	@$(call cross_tests,aarch64-linux-gnu,aarch64)
build-s390x-tests: ## the 64-bit IBM Z Linux tree, big-endian, with every test (build-s390x/)
	@$(call cross_tests,s390x-linux-gnu,s390x)
build-ppc64le-tests: ## the 64-bit POWER Linux tree, little-endian, with every test (build-ppc64le/)
	@$(call cross_tests,powerpc64le-linux-gnu,ppc64le)
build-armhf-tests: ## the 32-bit ARM Linux tree with every test (build-armhf/)
	@$(call cross_tests,arm-linux-gnueabihf,armhf)
build-riscv64-tests: ## the 64-bit RISC-V Linux tree with every test (build-riscv64/)
	@$(call cross_tests,riscv64-linux-gnu,riscv64)

# 32-bit x86 Linux, every test included: the programs run here natively. A
# machine whose g++ cannot link -m32 programs gets a note instead.
build-i686-tests: ## the 32-bit x86 Linux tree with every test (build-i686/)
	@if printf 'int main() { return 0; }\n' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null; then \
	    $(call gtest_for,cmake/i686-linux-gnu.cmake,$(I686_GTEST_BUILD)) && \
	    cmake -S . -B "$(I686_BUILD)" -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake \
	        -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DORVELAN_REQUIRE_TESTS=ON -DORVELAN_WERROR=$(CROSS_WERROR) \
	        -DCMAKE_PREFIX_PATH="$(CURDIR)/$(I686_GTEST_BUILD)/root$(STAGED_PREFIX)" >/dev/null && \
	    cmake --build "$(I686_BUILD)" -j $(JOBS); \
	else \
	    echo "build-i686-tests: skipped: g++ -m32 cannot link here (Debian: install g++-12-multilib)"; \
	fi

build-windows: ## the converter and the digest for 64-bit Windows (build-windows/)
	@cmake -S . -B "$(WINDOWS_BUILD)" -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
	    -DCMAKE_BUILD_TYPE=Release -DORVELAN_WERROR=$(CROSS_WERROR) >/dev/null
	@cmake --build "$(WINDOWS_BUILD)" -j $(JOBS)

# The Windows unit and end-to-end tests in a tree of their own, built with
# MinGW's compilers of the POSIX thread model (see
# cmake/x86_64-w64-mingw32-posix.cmake) against GoogleTest built here with
# them; ctest runs them under wine.
build-windows-tests: ## the Windows unit and end-to-end tests, against GoogleTest built here (build-windows-tests/)
	@$(call gtest_for,cmake/x86_64-w64-mingw32-posix.cmake,$(WINDOWS_GTEST_BUILD))
	@cmake -S . -B "$(WINDOWS_TESTS_BUILD)" -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32-posix.cmake \
	    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DORVELAN_REQUIRE_TESTS=ON -DORVELAN_WERROR=$(CROSS_WERROR) \
	    -DORVELAN_CROSS_ROOT="$(CURDIR)/$(WINDOWS_GTEST_BUILD)/root" >/dev/null
	@cmake --build "$(WINDOWS_TESTS_BUILD)" -j $(JOBS)

# The cross builds run here: every test of the aarch64 and s390x (big-endian)
# trees under qemu and of the i686 tree natively, the Windows unit tests and
# the end-to-end tests of the Windows converter under wine.
CROSS_TREES := $(AARCH64_BUILD) $(S390X_BUILD) $(I686_BUILD)
test-cross: build-aarch64-tests build-s390x-tests build-i686-tests build-windows build-windows-tests ## the cross builds run here: aarch64 and s390x under qemu, i686, Windows under wine
	@cmake -S . -B "$(RELEASE_BUILD)" $(RELEASE_OPTIONS) $(TEST_OPTIONS) >/dev/null
	@cmake --build "$(RELEASE_BUILD)" -j $(JOBS)
	@JOBS=$(JOBS) tests/cross_test.sh "$(RELEASE_BUILD)" "$(WINDOWS_BUILD)" "$(WINDOWS_TESTS_BUILD)" $(CROSS_TREES)

# The same with the other Linux trees too: ppc64le, armhf and riscv64 under
# qemu (not in CI: each adds minutes and no byte order or width that the
# others do not cover).
test-cross-all: CROSS_WERROR = ON
CROSS_ALL_TREES := build-ppc64le-tests build-armhf-tests build-riscv64-tests
test-cross-all: build-aarch64-tests build-s390x-tests build-i686-tests build-windows build-windows-tests $(CROSS_ALL_TREES) ## test-cross, and ppc64le, armhf and riscv64 under qemu
	@cmake -S . -B "$(RELEASE_BUILD)" $(RELEASE_OPTIONS) $(TEST_OPTIONS) >/dev/null
	@cmake --build "$(RELEASE_BUILD)" -j $(JOBS)
	@JOBS=$(JOBS) tests/cross_test.sh "$(RELEASE_BUILD)" "$(WINDOWS_BUILD)" "$(WINDOWS_TESTS_BUILD)" $(CROSS_TREES) $(PPC64LE_BUILD) $(ARMHF_BUILD) $(RISCV64_BUILD)

# Through CMake's install rules, as a packager's `cmake --install` does. The
# paths installed, with the DESTDIR and PREFIX they went under, are kept in
# $(BUILD)/$(INSTALLED) (CMake's own install_manifest.txt holds no DESTDIR);
# `make uninstall` removes those files, under that DESTDIR, and refuses a
# DESTDIR or PREFIX other than the install's. The directories the install
# makes are those of an install into an empty scratch root; the ones missing
# under DESTDIR beforehand are kept in the list too, each with a trailing
# "/", and `make uninstall` removes those it leaves empty. An install over
# the same DESTDIR and PREFIX keeps the directories the earlier one made.
INSTALLED := installed_by_make.txt
# DESTDIR made absolute, blanks and all (make's abspath splits at blanks).
DESTDIR_ABS = $(if $(filter /%,$(DESTDIR)),$(DESTDIR),$(if $(DESTDIR),$(CURDIR)/$(DESTDIR)))
install: build ## installs the converter, its manual page and docs under PREFIX (DESTDIR honoured)
	@d="$(DESTDIR_ABS)"; m="$(BUILD)/$(INSTALLED)"; \
	scratch=$$(mktemp -d "$${TMPDIR:-/tmp}/orvelan-install.XXXXXX") || exit 1; \
	DESTDIR="$$scratch" cmake --install "$(BUILD)" --prefix "$(PREFIX)" >/dev/null || { rm -rf "$$scratch"; exit 1; }; \
	made=$$(cd "$$scratch" && find . -mindepth 1 -type d | sed 's|^\.||' | \
	    while IFS= read -r dir; do [ -d "$$d$$dir" ] || printf '%s/\n' "$$dir"; done); \
	rm -rf "$$scratch"; \
	if [ -f "$$m" ] && [ "$$(sed -n 1,2p "$$m")" = "$$(printf 'DESTDIR=%s\nPREFIX=%s' "$$d" "$(PREFIX)")" ]; then \
	    made=$$(printf '%s\n' "$$made"; sed -n '3,$$ { /\/$$/p; }' "$$m"); \
	fi; \
	DESTDIR="$$d" cmake --install "$(BUILD)" --prefix "$(PREFIX)" && \
	{ printf 'DESTDIR=%s\nPREFIX=%s\n' "$$d" "$(PREFIX)"; cat "$(BUILD)/install_manifest.txt"; echo; \
	  printf '%s\n' "$$made" | sed '/^$$/d' | LC_ALL=C sort -u; } >"$$m"

# The files first, then the directories the install made, the deepest first,
# each only when nothing else is left in it.
uninstall: ## removes what the last make install from build/ put in place, under its DESTDIR
	@m="$(BUILD)/$(INSTALLED)"; \
	[ -f "$$m" ] || { echo "make uninstall: nothing installed from $(BUILD) by make install" >&2; exit 1; }; \
	d=$$(sed -n '1s/^DESTDIR=//p' "$$m"); p=$$(sed -n '2s/^PREFIX=//p' "$$m"); \
	if { [ "$(origin DESTDIR)" != file ] && [ "$$d" != "$(DESTDIR_ABS)" ]; } || \
	   { [ "$(origin PREFIX)" != file ] && [ "$$p" != "$(PREFIX)" ]; }; then \
	    echo "make uninstall: the last make install from $(BUILD) was DESTDIR=$$d PREFIX=$$p: give those, or neither" >&2; \
	    exit 1; \
	fi; \
	sed '1,2d; /^$$/d; /\/$$/d' "$$m" | DESTDIR="$$d" awk '{ printf "%s%s%c", ENVIRON["DESTDIR"], $$0, 0 }' | xargs -0 rm -fv && \
	{ sed -n '3,$$ { /\/$$/p; }' "$$m" | LC_ALL=C sort -r | while IFS= read -r dir; do \
	      dir="$$d$${dir%/}"; ! rmdir "$$dir" 2>/dev/null || echo "removed directory '$$dir'"; \
	  done; rm -f "$$m"; }

# The Debian package, built as a distribution builds: dynamically linked,
# for /usr, with dpkg-buildflags' hardening flags (CPPFLAGS folded into
# CXXFLAGS, as debhelper does for CMake) and its dependencies computed by
# dpkg-shlibdeps (both dpkg-dev). Every hardening feature is asked for:
# bindnow too, so that the loader makes the whole offset table read-only.
DEB_HARDENING := DEB_BUILD_MAINT_OPTIONS=hardening=+all
# The flags go to every configure, not only the first, so that a build-deb/
# made before a change of them still builds the package as it is now.
DEB_FLAGS = -DCMAKE_CXX_FLAGS="$$($(DEB_HARDENING) dpkg-buildflags --get CXXFLAGS) $$($(DEB_HARDENING) dpkg-buildflags --get CPPFLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_HARDENING) dpkg-buildflags --get LDFLAGS)"
package: ## the Debian package orvelan2_VERSION_ARCH.deb (build-deb/)
	@command -v dpkg-shlibdeps >/dev/null || { echo "make package: dpkg-shlibdeps not found (Debian: apt-get install dpkg-dev)" >&2; exit 1; }
	@cmake -S . -B $(DEB_BUILD) $(DEB_FLAGS) -DCMAKE_BUILD_TYPE=None \
	    -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF -DORVELAN_DEBIAN_LAYOUT=ON >/dev/null
	@cmake --build $(DEB_BUILD) -j $(JOBS) >/dev/null
	@rm -f $(DEB_PACKAGE)
	@cd $(DEB_BUILD) && cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }
	@echo "package: $(DEB_PACKAGE)"

package-windows: build-windows ## the Windows zip orvelan2-VERSION-win64.zip of the MinGW build (build-windows/)
	@rm -f $(WINDOWS_PACKAGE)
	@cd $(WINDOWS_BUILD) && cpack -G ZIP >cpack.log 2>&1 || { cat cpack.log; exit 1; }
	@echo "package: $(WINDOWS_PACKAGE)"

# The two packages unpacked and run: the .deb's program and the zip's under
# wine each convert the sample as `make build`'s converter does.
test-release-packages: build package package-windows ## the .deb and the zip unpacked, checked, linted and run
	@tests/package_test.sh $(VERSION) $(DEB_PACKAGE) $(WINDOWS_PACKAGE) "$(BUILD)/orvelan2"

bench: build ## times the converter on generated DEMs beside wc, cat and a floor program (BENCH_BASELINE=another converter runs beside it); asserts nothing
	@cmake --build "$(BUILD)" -j $(JOBS) --target with_input
	@tools/bench.sh "$(BUILD)"

fuzz: ## fuzzes the converter for FUZZ_SECONDS (600 by default), new inputs kept in fuzz/corpus
	@tools/fuzz.sh $(FUZZ_BUILD) run $(FUZZ_SECONDS)

fuzz-replay: ## every committed fuzz input once, then 60 s of fuzzing from a fixed seed
	@tools/fuzz.sh $(FUZZ_BUILD) replay

clean: ## removes every build tree
	rm -rf "$(BUILD)" $(RELEASE_BUILD) $(DEB_BUILD) $(ASAN_BUILD) $(SCALAR_BUILD) $(FUZZ_BUILD) $(AARCH64_BUILD) $(AARCH64_GTEST_BUILD) \
	    $(S390X_BUILD) build-s390x-gtest $(PPC64LE_BUILD) build-ppc64le-gtest $(ARMHF_BUILD) build-armhf-gtest \
	    $(RISCV64_BUILD) build-riscv64-gtest $(I686_BUILD) $(I686_GTEST_BUILD) $(WINDOWS_BUILD) $(WINDOWS_GTEST_BUILD) \
	    $(WINDOWS_TESTS_BUILD)

# Each target with its line: the text after "##" on the target's own line.
help: ## lists every target with what it does
	@awk -F ':.*## ' '/^[a-z0-9-]+:.*## / { printf "  make %-22s %s\n", $$1, $$2 }' $(firstword $(MAKEFILE_LIST))
