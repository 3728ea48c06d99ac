// SPDX-License-Identifier: GPL-3.0-or-later
// simavr behind the SimUno of sim_uno.h.
#include "sim_uno.h"

#include <simavr/avr_ioport.h>
#include <simavr/avr_uart.h>
#include <simavr/sim_avr.h>
#include <simavr/sim_cycle_timers.h>
#include <simavr/sim_elf.h>
#include <simavr/sim_irq.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace morsello::firmware_test {

namespace {

// simavr's own notes ("Loaded 488 .text ...") would bury a test's output;
// its errors still get through.
void quiet_logger(avr_t*, const int level, const char* format, va_list args) {
  if (level <= LOG_ERROR) std::vfprintf(stderr, format, args);
}

// simavr would otherwise usleep() through the chip's idle time.
void no_sleep(avr_t*, avr_cycle_count_t) {}

avr_cycle_count_t wake(avr_t*, avr_cycle_count_t, void*) { return 0; }

avr_ioport_state_t port_state(avr_t* avr, char name) {
  avr_ioport_state_t state{};
  avr_ioctl(avr, AVR_IOCTL_IOPORT_GETSTATE(name), &state);
  return state;
}

}  // namespace

SimUno::SimUno(const std::string& elf_path) {
  avr_global_logger_set(quiet_logger);
  elf_firmware_t fw{};
  if (elf_read_firmware(elf_path.c_str(), &fw) != 0) {
    std::fprintf(stderr, "cannot read the firmware %s\n", elf_path.c_str());
    std::exit(2);
  }
  avr_ = avr_make_mcu_by_name("atmega328p");
  if (avr_ == nullptr) {
    std::fprintf(stderr, "simavr has no atmega328p\n");
    std::exit(2);
  }
  avr_init(avr_);
  avr_->log = LOG_ERROR;
  fw.frequency = kHz;
  avr_load_firmware(avr_, &fw);
  avr_->frequency = kHz;
  avr_->sleep = no_sleep;
  avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_IOPORT_GETIRQ('D'), 2), on_key, this);
  avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_IOPORT_GETIRQ('B'), 5), on_led, this);
  avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT), on_sent,
                          this);
  // The UART's own console echo and its wait-while-polling are for
  // firmware that prints; this one never does.
  std::uint32_t flags = 0;
  avr_ioctl(avr_, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
  flags &= ~static_cast<std::uint32_t>(AVR_UART_FLAG_STDIO | AVR_UART_FLAG_POLL_SLEEP);
  avr_ioctl(avr_, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
}

SimUno::~SimUno() {
  avr_terminate(avr_);
  std::free(avr_);
}

namespace {

// Notes a pin's level when it changes; simavr also reports writes that
// leave it as it was.
void record_edge(bool& level, std::vector<Edge>& edges, std::uint64_t now, std::uint32_t value) {
  const bool high = value != 0;
  if (high == level) return;
  level = high;
  edges.push_back({now, high});
}

}  // namespace

void SimUno::on_key(avr_irq_t*, std::uint32_t value, void* self) {
  auto* uno = static_cast<SimUno*>(self);
  record_edge(uno->key_level_, uno->key_edges_, uno->now(), value);
}

void SimUno::on_led(avr_irq_t*, std::uint32_t value, void* self) {
  auto* uno = static_cast<SimUno*>(self);
  record_edge(uno->led_level_, uno->led_edges_, uno->now(), value);
}

void SimUno::on_sent(avr_irq_t*, std::uint32_t, void* self) {
  ++static_cast<SimUno*>(self)->sent_bytes_;
}

void SimUno::run_until(std::uint64_t cycle) {
  if (cycle <= avr_->cycle) return;
  // A sleeping chip jumps straight to its next timer event, which may lie
  // far past `cycle`; an event of our own at `cycle` stops it there.
  avr_cycle_timer_register(avr_, cycle - avr_->cycle, wake, nullptr);
  while (avr_->cycle < cycle) {
    const int state = avr_run(avr_);
    if (state == cpu_Done || state == cpu_Crashed) {
      std::fprintf(stderr, "the simulated chip stopped (state %d) at cycle %llu\n", state,
                   static_cast<unsigned long long>(avr_->cycle));
      std::exit(2);
    }
  }
}

void SimUno::send(std::uint8_t byte) {
  avr_raise_irq(avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT), byte);
}

void SimUno::reset() {
  avr_reset(avr_);
  // A reset makes every pin an input; the pin notifications may not say so.
  const bool high = key_high();
  if (high != key_level_) on_key(nullptr, high ? 1 : 0, this);
  if (led_high() != led_level_) on_led(nullptr, led_high() ? 1 : 0, this);
}

std::uint64_t SimUno::now() const { return avr_->cycle; }

bool SimUno::key_high() const {
  const auto d = port_state(avr_, 'D');
  return ((d.ddr & d.port) >> 2) & 1U;
}

bool SimUno::key_output() const { return (port_state(avr_, 'D').ddr >> 2) & 1U; }

bool SimUno::led_high() const {
  const auto b = port_state(avr_, 'B');
  return ((b.ddr & b.port) >> 5) & 1U;
}

}  // namespace morsello::firmware_test
