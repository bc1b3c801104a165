# The README's commands. Thin wrappers around CMake.
BUILD      ?= build
BUILD_W32  ?= build-win32
BUILD_BENCH?= build-bench
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: deps configure build run test win32 bench clean

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DSIGNSUITE_WIN32_DLL=$(abspath $(BUILD_W32))/protocol/signlink.dll $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/protocol/signlink-demo

win32: deps
	cmake -S . -B $(BUILD_W32) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DSIGNSUITE_LIBRARY_ONLY=ON
	cmake --build $(BUILD_W32) -j $(JOBS)

test: build win32
	cd $(BUILD) && SIGNSUITE_REQUIRE_LIBRARY=1 ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BUILD_BENCH) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DSIGNSUITE_BUILD_TESTS=OFF -DSIGNSUITE_BUILD_BENCH=ON
	cmake --build $(BUILD_BENCH) -j $(JOBS)
	for b in $(BUILD_BENCH)/bench/bench_*; do $$b; done

clean:
	rm -rf $(BUILD) $(BUILD_W32) $(BUILD_BENCH)
