# The README's commands. Thin wrappers around CMake.
BUILD      ?= build
BUILD_W32  ?= build-win32
BUILD_BENCH?= build-bench
BUILD_FUZZ ?= build-fuzz
BUILD_TSAN ?= build-tsan
BUILD_ASAN ?= build-asan
RUNS       ?= 20
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: deps configure build run console test check-format format win32 bench fuzz stress chaos screenshots package package-check clean

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DSIGNSUITE_WIN32_DLL=$(abspath $(BUILD_W32))/protocol/signlink.dll $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The operator program with COM1 on a virtual display (scripts/run-with-signsim;
# SIM=0, SIGNLINK_COM1 or a COM1 line in ports.conf keep a real sign); the
# library demo until the program is built.
run: build
	@if [ -x $(BUILD)/app/signwright ]; then \
	  SIM=$(SIM) scripts/run-with-signsim $(BUILD)/display/signsim $(BUILD)/app/signwright; \
	else \
	  $(BUILD)/protocol/signlink-demo; \
	fi

# The console in a browser against two sites on this machine: a Mosquitto
# on loopback with a websockets listener serving the built page, two agents
# with their signs on signsim; prints the URL to open (console/demo.mjs).
console: build
	node console/demo.mjs $(BUILD)

win32: deps
	cmake -S . -B $(BUILD_W32) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DSIGNSUITE_LIBRARY_ONLY=ON
	cmake --build $(BUILD_W32) -j $(JOBS)

# The layout is checked first, on the sources alone (no build needed); the
# packages are checked from the tree just built, where dpkg-deb and lintian
# are there (scripts/install-deps installs both).
test: check-format build win32
	cd $(BUILD) && SIGNSUITE_REQUIRE_LIBRARY=1 ctest --output-on-failure -j $(JOBS)
	@if command -v dpkg-deb >/dev/null && command -v lintian >/dev/null; then \
	  packaging/check-packages $(BUILD); \
	else \
	  echo "package check skipped: dpkg-deb or lintian is not installed"; \
	fi

# Every *.h and *.cpp file laid out as .clang-format says; `make format`
# formats them in place.
check-format: deps
	scripts/check-format

format: deps
	scripts/check-format --fix

bench: deps
	cmake -S . -B $(BUILD_BENCH) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DSIGNSUITE_BUILD_TESTS=OFF -DSIGNSUITE_BUILD_BENCH=ON
	cmake --build $(BUILD_BENCH) -j $(JOBS)
	for b in $(BUILD_BENCH)/bench/bench_*; do $$b; done
	node console/e2e/bench.mjs $(BUILD_BENCH)

# Every fuzz_* target, built with clang's libFuzzer, each run for FUZZ_SECONDS
# by scripts/run-fuzzers (seeds from */fuzz/seeds/<target>/ where there are any).
fuzz:
	scripts/install-deps --fuzz
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DSIGNSUITE_BUILD_TESTS=OFF -DSIGNSUITE_FUZZ=ON
	targets=$$(ninja -C $(BUILD_FUZZ) -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\):.*/\1/p' | sort -u); \
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target $$targets
	scripts/run-fuzzers $(BUILD_FUZZ) $(FUZZ_SECONDS)

# Faults that show only under unlucky scheduling, brought out on purpose:
# the thread- and window-heavy tests RUNS times each with every core loaded,
# then ThreadSanitizer (a build of its own in BUILD_TSAN) over the tests whose
# threads are our own, then AddressSanitizer with UndefinedBehaviorSanitizer
# (a build of its own in BUILD_ASAN) over every test (scripts/stress). Not
# part of `make test`.
stress: build
	scripts/install-deps --stress
	cmake -S . -B $(BUILD_TSAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DSIGNSUITE_SANITIZE=thread -DSIGNSUITE_WIN32_DLL= $(CMAKE_ARGS)
	cmake --build $(BUILD_TSAN) -j $(JOBS) --target serial_tests protocol_tests core_tests \
	  signctl_tests line_worker_tests
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DSIGNSUITE_SANITIZE=address,undefined -DSIGNSUITE_WIN32_DLL= $(CMAKE_ARGS)
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	RUNS=$(RUNS) scripts/stress $(BUILD) $(BUILD_TSAN) $(BUILD_ASAN)

# The fleet's promise under bad links, restarts and kills: twelve sites in
# network namespaces, their links delayed, lossy and cut, an agent killed and
# the broker restarted while headquarters sends, every sign's line then
# read back (scripts/chaos; docs/sites.md, "Under bad links"). Needs root;
# seeded by SEED; the hard timeout ends it within 10 minutes. Not part of
# `make test`.
SEED ?= 1
chaos: build
	scripts/install-deps --chaos
	timeout -k 15 585 python3 scripts/chaos/chaos.py --seed $(SEED) --build $(BUILD) --hard-timeout 570

# The three windows in both caption sets, as PNG files under docs/; signsim's
# window with a message and a scrolling message as an animated GIF; the
# console's answers, preview and an offline site (console/e2e/screenshots.mjs).
screenshots: build
	QT_QPA_PLATFORM=offscreen $(BUILD)/app/signwright-screenshots docs
	QT_QPA_PLATFORM=offscreen $(BUILD)/display/signsim-screenshots docs
	node console/e2e/screenshots.mjs $(BUILD) docs

# The Debian packages, one per part (libsignlink1, libsignlink-dev,
# signwright, signsim, signctl), as $(BUILD)/*.deb.
package: build
	rm -f $(BUILD)/*.deb
	cd $(BUILD) && cpack -G DEB

# The packages made and checked: lintian clean, each holding the files
# listed in packaging/files/.
package-check: build
	packaging/check-packages $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD_W32) $(BUILD_BENCH) $(BUILD_FUZZ) $(BUILD_TSAN) $(BUILD_ASAN)
