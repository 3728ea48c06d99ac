# The two commands of the README: `make run` and `make test`. Each installs
# what is missing first, so they are the whole setup on a fresh machine.
# The builds are CMake presets (CMakePresets.json): linux, asan, windows.
JOBS ?= 2

.PHONY: deps build run test test-asan format-check bench clean windows test-windows firmware flash

deps:
	@scripts/install-deps

build/CMakeCache.txt:
	cmake --preset linux

build: deps build/CMakeCache.txt
	cmake --build --preset linux -j $(JOBS)

run: build
	./build/morsello

# The keying device's firmware for the Arduino Uno: build/firmware/ gets
# morsello-keyer.hex, .elf and the sketch folder for the Arduino IDE.
firmware: deps build/CMakeCache.txt
	cmake --build --preset linux --target firmware

# Flashes the Uno through its bootloader: make flash PORT=/dev/ttyACM0
PORT ?= /dev/ttyACM0
flash: firmware
	avrdude -p atmega328p -c arduino -P $(PORT) -b 115200 -D -U flash:w:build/firmware/morsello-keyer.hex:i

build-asan/CMakeCache.txt:
	cmake --preset asan

# The core and the simulated platform under AddressSanitizer and UBSan.
test-asan: deps build-asan/CMakeCache.txt
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

# Every C and C++ file as the checked-in .clang-format has it.
format-check:
	@git ls-files -z '*.c' '*.cpp' '*.h' '*.ino' | xargs -0 clang-format --dry-run --Werror

test: format-check build test-asan test-windows
	ctest --preset linux

bench: build
	bench/keying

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
