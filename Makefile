# Set-up, build and test entry points. `make run` and `make test` install what
# is missing, build and then start the program or run every test.
BUILD_DIR ?= build
ASAN_DIR  ?= build-asan
TSAN_DIR  ?= build-tsan
FUZZ_DIR  ?= build-fuzz
JOBS      ?= $(shell nproc)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all deps configure build run test test-core test-gui sanitize tsan fuzz bench clean

all: build

deps:
	@scripts/install-deps

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release

configure: deps $(BUILD_DIR)/CMakeCache.txt

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/src/app/rarure-ruduzi

# Every GUI test process gets an Xvfb server of its own (tests/gui/with-own-display),
# so the GUI tests run side by side with the others.
test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The core and GUI tests again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer, side by side as in `make test`, and the cancel
# storms with 50 runs a window instead of 200. Leaks are reported, except
# those of libraries listed in the suppressions file.
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1 \
                 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0 \
                 UBSAN_OPTIONS=print_stacktrace=1
sanitize: deps
	cmake -S . -B $(ASAN_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DRARURE_SANITIZE=ON \
	      -DRARURE_BUILD_GUI=ON -DRARURE_BUILD_BENCH=OFF
	cmake --build $(ASAN_DIR) -j $(JOBS) --target core_tests gui_tests
	cd $(ASAN_DIR) && $(SANITIZER_ENV) RARURE_STORM_RUNS=50 ctest --output-on-failure -j $(JOBS) -L '^(core|gui)$$'

# The core tests built with ThreadSanitizer. Every report fails the run;
# the suppressions file holds only races inside libraries, each with its reason.
TSAN_ENV := TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 \
            suppressions=$(CURDIR)/tests/sanitizers/tsan.supp"
tsan: deps
	cmake -S . -B $(TSAN_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRARURE_TSAN=ON \
	      -DRARURE_BUILD_GUI=OFF -DRARURE_BUILD_BENCH=OFF
	cmake --build $(TSAN_DIR) -j $(JOBS) --target core_tests
	cd $(TSAN_DIR) && $(TSAN_ENV) ctest --output-on-failure -j $(JOBS) -L core

# The fuzz targets (fuzz/), built with clang and libFuzzer, each run for
# FUZZ_SECONDS with its corpus; the figures and findings are printed at the end.
FUZZ_SECONDS ?= 300
fuzz:
	@scripts/install-deps fuzz
	cmake -S . -B $(FUZZ_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
	      -DRARURE_FUZZ=ON -DRARURE_BUILD_GUI=OFF -DRARURE_BUILD_TESTS=OFF -DRARURE_BUILD_BENCH=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_describe fuzz_classes
	fuzz/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS)

bench: build
	$(BUILD_DIR)/bench/rarure_bench

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR) $(FUZZ_DIR)
