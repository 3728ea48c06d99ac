// SPDX-License-Identifier: GPL-3.0-or-later
// Every way the program ends puts the key up first. SIGTERM (kill, shutdown),
// SIGINT (Ctrl+C in the terminal that started the program) and SIGHUP
// (logout, the terminal closed) end the program at once, from any blocking
// call: a carrier of hours, a wait for an event, a message box. A lost X
// connection ends it through fatal_exit (gui.cpp), any std::exit through the
// atexit hook, and abort, a failed assertion or a crash through their signal,
// which then takes its default course. Each does only async-signal-safe work:
// it takes the keying connection whose key is down from a lock-free record
// (platform/common/key_guard.h) and writes "0" on it with write(2); an end
// signal then writes the transmission log's prepared line for an aborted
// transmission (platform/common/end_line.h) and calls _exit(0). The side
// tone stops as the process ends and the sound server drops its stream.
// Cannot: catch SIGKILL (the keying device's watchdog covers it). Tests
// cannot check: a real logout; the e2e tests send SIGTERM and kill the X
// server.
#include "platform/linux/end_signals.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>

#include "platform/common/end_line.h"
#include "platform/common/key_guard.h"

namespace morsello::platform::linux_backend {

namespace {

void write_line(std::intptr_t fd, const char* bytes, std::size_t n) {
  (void)::write(static_cast<int>(fd), bytes, n);
}

void on_end_signal(int) {
  put_key_up();
  // The transmission log's line for the transmission this ends, after the
  // key is up: the key never waits for a disk.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  common::write_end_line(static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000,
                         write_line);
  ::_exit(0);
}

// The key up, then the signal's own default: a core dump stays possible.
void on_fault_signal(int sig) {
  put_key_up();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  (void)::sigaction(sig, &action, nullptr);
  (void)::raise(sig);
}

void put_key_up_at_exit() { put_key_up(); }

}  // namespace

void put_key_up() {
  const std::intptr_t fd = common::take_key_down();
  if (fd == common::kNoKeyDown) return;
  const char up = '0';
  // The line is non-blocking; a full buffer on a real port is the one case
  // where this can fail, and then nothing else could be done either.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (::write(static_cast<int>(fd), &up, 1) == 1) break;
    const timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

void install_end_signals() {
  struct sigaction action {};
  action.sa_handler = on_end_signal;
  sigfillset(&action.sa_mask);  // one handler at a time
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) (void)::sigaction(sig, &action, nullptr);
  action.sa_handler = on_fault_signal;
  for (const int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
    (void)::sigaction(sig, &action, nullptr);
  (void)std::atexit(put_key_up_at_exit);
}

}  // namespace morsello::platform::linux_backend
