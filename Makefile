# Top-level commands. The build itself is CMake's; these are the entry points.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build
ASAN_BUILD := build-asan
SCALAR_BUILD := build-scalar
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 600

.PHONY: build run test test-release test-asan test-scalar bench fuzz fuzz-replay clean

build:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@./$(BUILD)/orvelan2

test: test-release test-asan test-scalar

test-release: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELAN_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -LE slow

# The portable twins of the SSE2 paths: the token, grid and end-to-end tests
# again on a release build that forces them.
test-scalar:
	@cmake -S . -B $(SCALAR_BUILD) -DCMAKE_BUILD_TYPE=Release -DORVELAN_SCALAR=ON >/dev/null
	@cmake --build $(SCALAR_BUILD) -j $(JOBS) --target orvelan2 demgen dem_test grid_test control_test
	@cd $(SCALAR_BUILD) && ctest --output-on-failure -j $(JOBS) -R '^(dem_test|grid_test|control_test)$$'

bench: build
	@tools/bench.sh $(BUILD)

fuzz:
	@tools/fuzz.sh $(FUZZ_BUILD) run $(FUZZ_SECONDS)

fuzz-replay:
	@tools/fuzz.sh $(FUZZ_BUILD) replay

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(SCALAR_BUILD) $(FUZZ_BUILD)
