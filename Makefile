# Top-level commands. The build itself is CMake's; these are the entry points.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 600

.PHONY: build build-windows run test test-release test-asan bench fuzz fuzz-replay clean

build:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The converter for 64-bit Windows, cross-compiled with MinGW-w64 (no tests:
# they need GoogleTest and POSIX). Runs under wine.
WINDOWS_BUILD := build-windows
build-windows:
	@cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release -DORVELAN_TESTS=OFF \
		-DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)

run: build
	@./$(BUILD)/orvelan2

test: test-release test-asan

test-release: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELAN_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -LE slow

bench: build
	@tools/bench.sh $(BUILD)

fuzz:
	@tools/fuzz.sh $(FUZZ_BUILD) run $(FUZZ_SECONDS)

fuzz-replay:
	@tools/fuzz.sh $(FUZZ_BUILD) replay

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD)
