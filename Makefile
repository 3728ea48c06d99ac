# The two commands of the README: `make run` and `make test`. Each installs
# what is missing first, so they are the whole setup on a fresh machine.
# The builds are CMake presets (CMakePresets.json): linux, asan, windows.
JOBS ?= 2

.PHONY: deps build run test test-asan format-check bench clean windows test-windows

deps:
	@scripts/install-deps

build/CMakeCache.txt:
	cmake --preset linux

build: deps build/CMakeCache.txt
	cmake --build --preset linux -j $(JOBS)

run: build
	./build/morsello

build-asan/CMakeCache.txt:
	cmake --preset asan

# The core and the simulated platform under AddressSanitizer and UBSan.
test-asan: deps build-asan/CMakeCache.txt
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

# Every C and C++ file as the checked-in .clang-format has it.
format-check:
	@git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

test: format-check build test-asan test-windows
	ctest --preset linux

# BENCH_REFERENCE=path/to/another/morsello measures that build beside this one.
BENCH_REFERENCE ?=
bench: build
	bench/keying
	bench/waiting $(if $(BENCH_REFERENCE),--reference $(BENCH_REFERENCE))

clean:
	rm -rf build build-asan build-windows

# morsello.exe for Windows, cross-built with mingw-w64, and its end-to-end
# tests under Wine.
build-windows/CMakeCache.txt:
	cmake --preset windows

windows: deps build-windows/CMakeCache.txt
	cmake --build --preset windows -j $(JOBS)

test-windows: windows
	ctest --preset windows
