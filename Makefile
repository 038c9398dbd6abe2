# Top-level commands. The build itself is CMake's; these are the entry points.
# `build` and `run` need a C++17 compiler, CMake and make only: the tests, and
# GoogleTest with them, are configured by `test` alone.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build
ASAN_BUILD := build-asan
SCALAR_BUILD := build-scalar
FUZZ_BUILD := build-fuzz
AARCH64_BUILD := build-aarch64
WINDOWS_BUILD := build-windows
FUZZ_SECONDS ?= 600
PREFIX ?= /usr/local
DESTDIR ?=
BINDIR = $(DESTDIR)$(PREFIX)/bin
MANDIR = $(DESTDIR)$(PREFIX)/share/man/man1
MAKEFLAGS += --no-print-directory

.PHONY: build run test test-release test-asan test-scalar test-cross build-aarch64 \
        build-windows install uninstall bench fuzz fuzz-replay clean

# A tree configured once keeps its settings: after `make test` the same tree
# builds the converter without reconfiguring or rebuilding it.
build:
	@[ -f $(BUILD)/Makefile ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DORVELAN_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target orvelan2 demgen

run: build
	@./$(BUILD)/orvelan2

test: test-release test-asan test-scalar

test-release:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DORVELAN_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@tools/ctest.sh $(BUILD) -j $(JOBS)

# The same tests, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELAN_SANITIZE=ON -DORVELAN_TESTS=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@tools/ctest.sh $(ASAN_BUILD) -j $(JOBS) -LE slow

# Cross builds, without GoogleTest: the converter and the extended type's
# digest for 64-bit ARM Linux and for 64-bit Windows.
build-aarch64:
	@cmake -S . -B $(AARCH64_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
	    -DCMAKE_BUILD_TYPE=Release -DORVELAN_TESTS=OFF >/dev/null
	@cmake --build $(AARCH64_BUILD) -j $(JOBS) --target orvelan2 extended_digest

build-windows:
	@cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
	    -DCMAKE_BUILD_TYPE=Release -DORVELAN_TESTS=OFF >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target orvelan2 extended_digest

# Both cross builds run here, under qemu-aarch64 and wine, through the native
# end-to-end tests.
test-cross: build-aarch64 build-windows
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DORVELAN_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target control_test
	@tools/test_cross.sh $(BUILD) $(AARCH64_BUILD) $(WINDOWS_BUILD)

install: build
	install -d $(BINDIR) $(MANDIR)
	install -m 755 $(BUILD)/orvelan2 $(BINDIR)/orvelan2
	install -m 644 doc/orvelan2.1 $(MANDIR)/orvelan2.1

uninstall:
	rm -f $(BINDIR)/orvelan2 $(MANDIR)/orvelan2.1

# The portable twins of the SSE2 paths: the token, grid and end-to-end tests
# again on a release build that forces them.
test-scalar:
	@cmake -S . -B $(SCALAR_BUILD) -DCMAKE_BUILD_TYPE=Release -DORVELAN_SCALAR=ON >/dev/null
	@cmake --build $(SCALAR_BUILD) -j $(JOBS) --target orvelan2 demgen dem_test dem_header_test dem_profiles_test grid_test control_test
	@tools/ctest.sh $(SCALAR_BUILD) -j $(JOBS) -R '^(dem_test|dem_header_test|dem_profiles_test|grid_test|control_test)$$'

bench: build
	@cmake --build $(BUILD) -j $(JOBS) --target with_input
	@tools/bench.sh $(BUILD)

fuzz:
	@tools/fuzz.sh $(FUZZ_BUILD) run $(FUZZ_SECONDS)

fuzz-replay:
	@tools/fuzz.sh $(FUZZ_BUILD) replay

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(SCALAR_BUILD) $(FUZZ_BUILD) $(AARCH64_BUILD) $(WINDOWS_BUILD)
