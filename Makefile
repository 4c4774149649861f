# Velkor: `make run` builds and starts the app, `make test` runs every suite.
# Both install what a fresh Debian 12 machine lacks first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build run test test-unit test-asan test-fuzz bench clean package

all: build

deps:
	bash scripts/setup.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Chromium's sandbox refuses to run as root (build containers): switch it off there only.
run: build
	if [ "$$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi; ./$(BUILD)/velkor

# Every suite: unit, page and end-to-end tests of the release build, then the
# core's tests again under AddressSanitizer/UBSan, then a bounded fuzzing run
# of the command dispatcher.
test: build
	cd $(BUILD) && ctest --output-on-failure -j 1
	$(MAKE) test-asan test-fuzz

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELKOR_SANITIZE=ON \
	  -DVELKOR_BUILD_APP=OFF -DVELKOR_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -L unit

test-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVELKOR_FUZZ=ON -DVELKOR_BUILD_TESTS=OFF -DVELKOR_BUILD_APP=OFF -DVELKOR_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target dispatcher_fuzz
	mkdir -p $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/fuzz/dispatcher_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 \
	  $(FUZZ_BUILD)/corpus fuzz/seeds

# The Debian package of the build: $(BUILD)/velkor_<version>_amd64.deb.
package: build
	cd $(BUILD) && cpack -G DEB

bench: configure
	cmake --build $(BUILD) -j $(JOBS)
	@set -e; for b in $(BUILD)/bench/*; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done
	@echo "== bench/record_bench.mjs"; VELKOR_EXE=$(BUILD)/velkor xvfb-run -a node bench/record_bench.mjs
	@echo "== bench/shift_bench.mjs"; VELKOR_EXE=$(BUILD)/velkor xvfb-run -a node bench/shift_bench.mjs
	@echo "== bench/hands_free_shift_bench.mjs"; VELKOR_EXE=$(BUILD)/velkor xvfb-run -a node bench/hands_free_shift_bench.mjs
	@echo "== bench/scan/scan_bench.mjs"; cd bench/scan && npm ci --no-audit --no-fund --silent && \
	  VELKOR_EXE=$(abspath $(BUILD))/velkor xvfb-run -a node scan_bench.mjs
	@echo "== bench/archive_bench.mjs"; VELKOR_EXE=$(BUILD)/velkor xvfb-run -a node bench/archive_bench.mjs
	@echo "== bench/web_load_bench.mjs"; VELKOR_EXE=$(BUILD)/velkor xvfb-run -a node bench/web_load_bench.mjs

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
