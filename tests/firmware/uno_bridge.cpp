// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated Uno on a pseudo-terminal, for the end-to-end chain test:
// the program under test opens the pty's slave (through a link) as its
// keying port, and every byte it writes reaches the simulated ATmega328P's
// UART in step with real time. Like a real Uno, the chip resets when the
// port is opened (there: DTR through a capacitor) and drops whatever
// arrives while its bootloader would run. What a pty cannot show: modem
// lines (the open is seen as the master's hang-up clearing), line speed
// (bytes arrive as fast as written; the UART model spaces them a frame
// apart), and the real bootloader's length, which varies by board.
//
// usage: uno_bridge ELF LINK EVENTS [BOOT_MS]
// EVENTS gets one line per event, times in CLOCK_MONOTONIC nanoseconds:
//   ready T | open T | close T | byte T VALUE | drop T VALUE | key T 0|1
//   late T MS (the bridge itself was held up MS milliseconds: a busy machine)
// Bytes and key edges carry the simulated chip's time laid on that clock.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "sim_uno.h"

using morsello::firmware_test::kHz;
using morsello::firmware_test::SimUno;

namespace {

volatile sig_atomic_t stop_requested = 0;
void on_term(int) { stop_requested = 1; }

// The event file is written by a thread of its own: a write that waits for
// the disk (a parallel build flushing, say) must not hold up the loop that
// times the bytes.
class EventLog {
 public:
  explicit EventLog(FILE* f) : file_(f), writer_([this] { run(); }) {}
  ~EventLog() {
    done_ = true;
    writer_.join();
    flush();
    std::fclose(file_);
  }
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[96];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    const std::lock_guard<std::mutex> lock(mutex_);
    pending_ += line;
  }

 private:
  void run() {
    while (!done_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      flush();
    }
  }
  void flush() {
    std::string out;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      out.swap(pending_);
    }
    if (out.empty()) return;
    std::fwrite(out.data(), 1, out.size(), file_);
    std::fflush(file_);
  }

  FILE* file_;
  std::mutex mutex_;
  std::string pending_;
  std::atomic<bool> done_{false};
  std::thread writer_;
};

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s ELF LINK EVENTS [BOOT_MS]\n", argv[0]);
    return 2;
  }
  const std::string link = argv[2];
  const std::int64_t boot_ns = (argc > 4 ? std::atoll(argv[4]) : 1600) * 1'000'000;
  FILE* events_file = std::fopen(argv[3], "w");
  if (events_file == nullptr) {
    std::perror(argv[3]);
    return 2;
  }
  ::signal(SIGTERM, on_term);
  ::signal(SIGINT, on_term);

  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("posix_openpt");
    return 2;
  }
  // Raw, so that the slave passes bytes as written even before the program
  // sets its own line settings.
  const char* slave = ptsname(master);
  {
    const int fd = ::open(slave, O_RDWR | O_NOCTTY);
    termios t{};
    if (fd < 0 || tcgetattr(fd, &t) != 0) {
      std::perror(slave);
      return 2;
    }
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    ::close(fd);  // nobody holds the slave now: the master reports a hang-up
  }
  ::unlink(link.c_str());
  if (::symlink(slave, link.c_str()) != 0) {
    std::perror(link.c_str());
    return 2;
  }

  SimUno uno(argv[1]);
  EventLog events(events_file);
  const std::int64_t origin = monotonic_ns();
  auto stamp = [&](std::uint64_t cycle) {
    return origin + static_cast<std::int64_t>(cycle * 1'000'000'000ULL / kHz);
  };
  events.add("ready %lld\n", static_cast<long long>(origin));

  bool held = false;
  std::int64_t booting_until = 0;
  std::size_t edges_told = 0;
  timespec tick{};
  clock_gettime(CLOCK_MONOTONIC, &tick);
  while (!stop_requested) {
    // One pass a millisecond: take what the program wrote, then let the
    // chip catch up with the clock.
    tick.tv_nsec += 1'000'000;
    if (tick.tv_nsec >= 1'000'000'000) {
      tick.tv_nsec -= 1'000'000'000;
      ++tick.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick, nullptr);
    const std::int64_t now = monotonic_ns();
    // Held up: the bytes that arrived meanwhile are taken late and together.
    // The missed passes are skipped, not made up.
    const std::int64_t due = static_cast<std::int64_t>(tick.tv_sec) * 1'000'000'000 + tick.tv_nsec;
    if (now - due > 5'000'000) {
      events.add("late %lld %lld\n", static_cast<long long>(now),
                 static_cast<long long>((now - due) / 1'000'000));
      clock_gettime(CLOCK_MONOTONIC, &tick);
    }
    uno.run_until(static_cast<std::uint64_t>(now - origin) * kHz / 1'000'000'000ULL);
    const long long sim_now = static_cast<long long>(stamp(uno.now()));

    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0 && errno != EINTR) break;
    const bool open_now = (p.revents & POLLHUP) == 0;
    if (open_now && !held) {
      uno.reset();
      booting_until = now + boot_ns;
      events.add("open %lld\n", sim_now);
    } else if (!open_now && held) {
      events.add("close %lld\n", sim_now);
    }
    held = open_now;
    if (p.revents & POLLIN) {
      unsigned char buf[256];
      const ssize_t n = ::read(master, buf, sizeof buf);
      for (ssize_t i = 0; i < n; ++i) {
        if (now < booting_until) {
          events.add("drop %lld %d\n", sim_now, buf[i]);
        } else {
          uno.send(buf[i]);
          events.add("byte %lld %d\n", sim_now, buf[i]);
        }
      }
    }
    const auto& edges = uno.key_edges();
    for (; edges_told < edges.size(); ++edges_told) {
      events.add("key %lld %d\n", static_cast<long long>(stamp(edges[edges_told].cycle)),
                 edges[edges_told].high ? 1 : 0);
    }
  }
  ::unlink(link.c_str());
  return 0;
}
