# Top-level commands. The build itself is CMake's; these are the entry points.
# `build` and `run` need a C++17 compiler, CMake and make only: the tests, and
# GoogleTest with them, are configured by `test` alone.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 600
PREFIX ?= /usr/local
DESTDIR ?=
BINDIR = $(DESTDIR)$(PREFIX)/bin
MANDIR = $(DESTDIR)$(PREFIX)/share/man/man1
MAKEFLAGS += --no-print-directory

.PHONY: build run test test-release test-asan install uninstall bench fuzz fuzz-replay clean

# A tree configured once keeps its settings: after `make test` the same tree
# builds the converter without reconfiguring or rebuilding it.
build:
	@[ -f $(BUILD)/Makefile ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DORVELAN_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target orvelan2 demgen

run: build
	@./$(BUILD)/orvelan2

test: test-release test-asan

test-release:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DORVELAN_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@tools/ctest.sh $(BUILD) -j $(JOBS)

# The same tests, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELAN_SANITIZE=ON -DORVELAN_TESTS=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@tools/ctest.sh $(ASAN_BUILD) -j $(JOBS) -LE slow

install: build
	install -d $(BINDIR) $(MANDIR)
	install -m 755 $(BUILD)/orvelan2 $(BINDIR)/orvelan2
	install -m 644 doc/orvelan2.1 $(MANDIR)/orvelan2.1

uninstall:
	rm -f $(BINDIR)/orvelan2 $(MANDIR)/orvelan2.1

bench: build
	@tools/bench.sh $(BUILD)

fuzz:
	@tools/fuzz.sh $(FUZZ_BUILD) run $(FUZZ_SECONDS)

fuzz-replay:
	@tools/fuzz.sh $(FUZZ_BUILD) replay

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
