# SPDX-License-Identifier: GPL-3.0-or-later
# The two commands of the README: `make run` and `make test`. Each installs
# what is missing first, so they are the whole setup on a fresh machine;
# `make run` only what the program needs, `make test` everything.
# The builds are CMake presets (CMakePresets.json): linux, release, asan, windows.
JOBS ?= 2
# Where `make install` puts the program; DESTDIR stages it elsewhere.
PREFIX ?= /usr/local

.PHONY: deps deps-run deps-install deps-package deps-firmware build release run install uninstall package \
	test test-asan format-check spdx-check bench clean windows test-windows fuzz explore \
	firmware flash

# The Debian packages of one level of scripts/install-deps.
deps:
	@scripts/install-deps test
deps-run:
	@scripts/install-deps run
deps-install:
	@scripts/install-deps install
deps-package:
	@scripts/install-deps package
deps-firmware:
	@scripts/install-deps firmware

build/CMakeCache.txt:
	cmake --preset linux

build: deps build/CMakeCache.txt
	cmake --build --preset linux -j $(JOBS)

# The program alone, optimised and without the tests: what `make run` starts
# and what `make install` and the .deb install.
build-release/CMakeCache.txt:
	cmake --preset release

release: deps-run build-release/CMakeCache.txt
	cmake --build --preset release -j $(JOBS)

# As the menu entry starts it: in ${XDG_DATA_HOME:-~/.local/share}/morsello,
# where it keeps taktell.cnf.
run: release
	build-release/run-morsello

# The icons are drawn at build time; a tree configured before rsvg-convert
# was there is configured again.
RECONFIGURE_FOR_ICONS = if grep -q '^RSVG_CONVERT:FILEPATH=.*NOTFOUND' build-release/CMakeCache.txt; \
	then cmake --preset release; fi

# Each install lists what it wrote under its PREFIX and DESTDIR
# (packaging/installed-files.cmake); `make uninstall` with the same two
# removes exactly that.
INSTALL_PLACE = -DBUILD=build-release -DPREFIX="$(PREFIX)" -DDESTDIR="$(DESTDIR)"

install: deps-install build-release/CMakeCache.txt
	@$(RECONFIGURE_FOR_ICONS)
	cmake --build --preset release -j $(JOBS)
	cmake -DACTION=install $(INSTALL_PLACE) -P packaging/installed-files.cmake

uninstall:
	cmake -DACTION=uninstall $(INSTALL_PLACE) -P packaging/installed-files.cmake

# build-packages/: the .deb and morsello-windows.zip; the Windows build makes
# the keying device's firmware that the zip carries.
package: deps-package build-release/CMakeCache.txt build-windows/CMakeCache.txt
	@$(RECONFIGURE_FOR_ICONS)
	cmake --build --preset release -j $(JOBS) --target package
	cmake --build --preset windows -j $(JOBS) --target package

# The keying device's firmware for the Arduino Uno, built alone with the AVR
# toolchain only: build-firmware/ gets morsello-keyer.hex, .elf and the
# sketch folder for the Arduino IDE.
build-firmware/CMakeCache.txt:
	cmake -S firmware -B build-firmware

firmware: deps-firmware build-firmware/CMakeCache.txt
	cmake --build build-firmware

# Flashes the Uno through its bootloader: make flash PORT=/dev/ttyACM0
PORT ?= /dev/ttyACM0
flash: firmware
	avrdude -p atmega328p -c arduino -P $(PORT) -b 115200 -D -U flash:w:build-firmware/morsello-keyer.hex:i

build-asan/CMakeCache.txt:
	cmake --preset asan

# The core and the simulated platform under AddressSanitizer and UBSan.
test-asan: deps build-asan/CMakeCache.txt
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

# Every source, build and script file names its licence (GPL-3.0-or-later).
spdx-check:
	@scripts/check-spdx

# Every C and C++ file as the checked-in .clang-format has it.
format-check:
	@git ls-files -z '*.c' '*.cpp' '*.h' '*.ino' | xargs -0 clang-format --dry-run --Werror

test: format-check spdx-check build test-asan test-windows package
	ctest --preset linux

# BENCH_REFERENCE=path/to/another/morsello measures that build beside this one.
BENCH_REFERENCE ?=
bench: build
	bench/keying
	bench/waiting $(if $(BENCH_REFERENCE),--reference $(BENCH_REFERENCE))

clean:
	rm -rf build build-release build-asan build-windows build-packages build-fuzz build-firmware

# By hand, not in `make test`: the settings fuzz harness under libFuzzer for
# FUZZ_SECONDS. New inputs go to build-fuzz/corpus; the saved corpus in
# tests/fuzz/corpus, which every test build replays, is only read. Add a
# finding there once it is mended, with `-merge=1` to keep the corpus small.
FUZZ_SECONDS ?= 600
fuzz:
	@scripts/install-deps fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz --target settings_fuzz -j $(JOBS)
	mkdir -p build-fuzz/corpus
	# The harness saves a file per input; on tmpfs its fsync costs nothing.
	TMPDIR=$$(test -d /dev/shm && echo /dev/shm || echo /tmp) \
	build-fuzz/tests/fuzz/settings_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 \
	  build-fuzz/corpus tests/fuzz/corpus

# By hand, not in `make test` (which runs the explorer's fixed seeds): new
# seeds of the seeded explorer of the simulated program for EXPLORE_SECONDS.
# A failing seed is printed with its script and timeline; replay it with
# MORSELLO_EXPLORE_SEED=n build/tests/sim_tests --gtest_filter='Explore*'.
EXPLORE_SECONDS ?= 600
explore: deps build/CMakeCache.txt
	cmake --build --preset linux -j $(JOBS) --target explore
	build/tests/explore $(EXPLORE_SECONDS)

# morsello.exe for Windows, cross-built with mingw-w64, and its end-to-end
# tests under Wine.
build-windows/CMakeCache.txt:
	cmake --preset windows

windows: deps build-windows/CMakeCache.txt
	cmake --build --preset windows -j $(JOBS)

test-windows: windows
	ctest --preset windows
