// SPDX-License-Identifier: GPL-3.0-or-later
// A simulated Arduino Uno for the firmware tests: simavr's ATmega328P at
// 16 MHz running the very ELF that is flashed, with bytes fed to its UART
// and every level change of the key pin (PD2) and the LED (PB5) recorded
// with its cycle time. It cannot show the analogue side: the rise time of
// a real pin, the bootloader, or the USB bridge in front of the UART.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct avr_t;
struct avr_irq_t;

namespace morsello::firmware_test {

inline constexpr std::uint64_t kHz = 16'000'000;

inline constexpr std::uint64_t cycles_of_us(std::uint64_t us) { return us * (kHz / 1'000'000); }
inline constexpr double ms_of_cycles(std::uint64_t cycles) {
  return static_cast<double>(cycles) * 1000.0 / static_cast<double>(kHz);
}

struct Edge {
  std::uint64_t cycle;
  bool high;
};

class SimUno {
 public:
  // Loads the ELF; aborts the test program when it cannot (nothing to test).
  explicit SimUno(const std::string& elf_path);
  ~SimUno();
  SimUno(const SimUno&) = delete;
  SimUno& operator=(const SimUno&) = delete;

  // Runs the chip until simulated time reaches `cycle`. Sleep costs no real
  // time: a test of minutes runs in well under a second.
  void run_until(std::uint64_t cycle);
  // Hands one byte to the UART's receiver now; it lands one frame later.
  void send(std::uint8_t byte);
  // The reset pin pulled low and released, as the Uno's DTR capacitor does.
  void reset();

  std::uint64_t now() const;
  bool key_high() const;    // PD2 as an output driving high
  bool key_output() const;  // PD2 configured as an output
  bool led_high() const;
  const std::vector<Edge>& key_edges() const { return key_edges_; }
  const std::vector<Edge>& led_edges() const { return led_edges_; }
  // Bytes the chip's UART has sent.
  std::size_t sent_bytes() const { return sent_bytes_; }

 private:
  static void on_key(avr_irq_t* irq, std::uint32_t value, void* self);
  static void on_led(avr_irq_t* irq, std::uint32_t value, void* self);
  static void on_sent(avr_irq_t* irq, std::uint32_t value, void* self);

  avr_t* avr_ = nullptr;
  std::vector<Edge> key_edges_;
  std::vector<Edge> led_edges_;
  bool key_level_ = false;
  bool led_level_ = false;
  std::size_t sent_bytes_ = 0;
};

}  // namespace morsello::firmware_test
