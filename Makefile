# Set-up, build and test entry points. `make run` and `make test` install what
# is missing, build and then start the program or run every test.
BUILD_DIR ?= build
ASAN_DIR  ?= build-asan
JOBS      ?= $(shell nproc)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all deps configure build run test test-core test-gui sanitize bench clean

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

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -LE gui
	cd $(BUILD_DIR) && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -L gui

# The core tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake -S . -B $(ASAN_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DRARURE_SANITIZE=ON \
	      -DRARURE_BUILD_GUI=OFF -DRARURE_BUILD_BENCH=OFF
	cmake --build $(ASAN_DIR) -j $(JOBS) --target core_tests
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS) -L core

bench: build
	$(BUILD_DIR)/bench/rarure_bench

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)
