# Velkor: `make run` builds and starts the app, `make test` runs every suite.
# Both install what a fresh Debian 12 machine lacks first.
BUILD          ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS           ?= $(shell nproc)
FUZZ_SECONDS   ?= 60
CMAKE_FLAGS    ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# One clang build serves the sanitizer tests and the fuzzer: AddressSanitizer
# and UBSan everywhere, the core instrumented for libFuzzer; -O1 keeps both
# quick, and the asserts stay on.
SANITIZE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DVELKOR_SANITIZE=ON -DVELKOR_FUZZ=ON -DVELKOR_BUILD_APP=OFF -DVELKOR_BUILD_BENCH=OFF
SANITIZER_ENV  = ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
# clang-tidy in `make test`: the files a change touches (changed: since main,
# or the last commit on main itself) or every file (all: about 10 CPU-minutes,
# more than the test command's budget allows; `make test TIDY=all`).
TIDY           ?= changed

.PHONY: all deps configure build run test test-unit test-sanitize test-asan test-fuzz \
  sanitize-build sanitize-unit sanitize-unit-quiet fuzz-run bench clean package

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

# Every suite: unit, page, lint and end-to-end tests of the release build side
# by side (the suites that need a quiet machine alone, tests/test_needs.cmake),
# then the unit tests again under AddressSanitizer/UBSan beside a bounded
# fuzzing run of the command dispatcher, from one sanitizer build.
test: build
	# The benchmarks are not run here, but they must keep compiling.
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	cd $(BUILD) && VELKOR_TIDY=$(TIDY) ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-sanitize

test-unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

sanitize-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(SANITIZE_BUILD) $(SANITIZE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)

test-sanitize: sanitize-build
	$(MAKE) -j 2 sanitize-unit fuzz-run
	$(MAKE) sanitize-unit-quiet

test-asan: sanitize-build
	$(MAKE) sanitize-unit sanitize-unit-quiet

test-fuzz: sanitize-build
	$(MAKE) fuzz-run

sanitize-unit:
	cd $(SANITIZE_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) -L unit -E OnQuietMachine

sanitize-unit-quiet:
	cd $(SANITIZE_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure --no-tests=ignore -L unit -R OnQuietMachine

fuzz-run:
	mkdir -p $(SANITIZE_BUILD)/corpus
	$(SANITIZE_BUILD)/fuzz/dispatcher_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 \
	  $(SANITIZE_BUILD)/corpus fuzz/seeds

# The Debian package of the build: $(BUILD)/velkor_<version>_amd64.deb.
package: build
	cd $(BUILD) && cpack -G DEB

bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target all benchmarks
	@set -e; for b in $(BUILD)/bench/*; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done
	@echo "== bench/record_bench.mjs"; VELKOR_EXE=$(BUILD)/velkor xvfb-run -a node bench/record_bench.mjs
	@echo "== bench/shift_bench.mjs"; VELKOR_EXE=$(BUILD)/velkor xvfb-run -a node bench/shift_bench.mjs
	@echo "== bench/hands_free_shift_bench.mjs"; VELKOR_EXE=$(BUILD)/velkor xvfb-run -a node bench/hands_free_shift_bench.mjs
	@echo "== bench/scan/scan_bench.mjs"; cd bench/scan && npm ci --no-audit --no-fund --silent && \
	  VELKOR_EXE=$(abspath $(BUILD))/velkor xvfb-run -a node scan_bench.mjs
	@echo "== bench/archive_bench.mjs"; VELKOR_EXE=$(BUILD)/velkor xvfb-run -a node bench/archive_bench.mjs
	@echo "== bench/web_load_bench.mjs"; VELKOR_EXE=$(BUILD)/velkor xvfb-run -a node bench/web_load_bench.mjs

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
