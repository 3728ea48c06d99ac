# The two commands of the README: `make run` and `make test`. Each installs
# what is missing first, so they are the whole setup on a fresh machine.
# The builds are CMake presets (CMakePresets.json): linux, asan, windows.
JOBS ?= 2

.PHONY: deps build run test test-asan format-check bench clean windows test-windows fuzz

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

bench: build
	bench/keying

clean:
	rm -rf build build-asan build-windows build-fuzz

# By hand, not in `make test`: the settings fuzz harness under libFuzzer for
# FUZZ_SECONDS. New inputs go to build-fuzz/corpus; the saved corpus in
# tests/fuzz/corpus, which every test build replays, is only read. Add a
# finding there once it is mended, with `-merge=1` to keep the corpus small.
FUZZ_SECONDS ?= 600
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz --target settings_fuzz -j $(JOBS)
	mkdir -p build-fuzz/corpus
	# The harness saves a file per input; on tmpfs its fsync costs nothing.
	TMPDIR=$$(test -d /dev/shm && echo /dev/shm || echo /tmp) \
	build-fuzz/tests/fuzz/settings_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 \
	  build-fuzz/corpus tests/fuzz/corpus

# morsello.exe for Windows, cross-built with mingw-w64, and its end-to-end
# tests under Wine.
build-windows/CMakeCache.txt:
	cmake --preset windows

windows: deps build-windows/CMakeCache.txt
	cmake --build --preset windows -j $(JOBS)

test-windows: windows
	ctest --preset windows
