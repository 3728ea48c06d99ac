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
// Bytes and key edges carry the simulated chip's time laid on that clock.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim_uno.h"

using morsello::firmware_test::kHz;
using morsello::firmware_test::SimUno;

namespace {

volatile sig_atomic_t stop_requested = 0;
void on_term(int) { stop_requested = 1; }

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
  FILE* events = std::fopen(argv[3], "w");
  if (events == nullptr) {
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
  const std::int64_t origin = monotonic_ns();
  auto stamp = [&](std::uint64_t cycle) {
    return origin + static_cast<std::int64_t>(cycle * 1'000'000'000ULL / kHz);
  };
  std::fprintf(events, "ready %lld\n", static_cast<long long>(origin));
  std::fflush(events);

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
    uno.run_until(static_cast<std::uint64_t>(now - origin) * kHz / 1'000'000'000ULL);
    const long long sim_now = static_cast<long long>(stamp(uno.now()));

    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0 && errno != EINTR) break;
    const bool open_now = (p.revents & POLLHUP) == 0;
    if (open_now && !held) {
      uno.reset();
      booting_until = now + boot_ns;
      std::fprintf(events, "open %lld\n", sim_now);
    } else if (!open_now && held) {
      std::fprintf(events, "close %lld\n", sim_now);
    }
    held = open_now;
    if (p.revents & POLLIN) {
      unsigned char buf[256];
      const ssize_t n = ::read(master, buf, sizeof buf);
      for (ssize_t i = 0; i < n; ++i) {
        if (now < booting_until) {
          std::fprintf(events, "drop %lld %d\n", sim_now, buf[i]);
        } else {
          uno.send(buf[i]);
          std::fprintf(events, "byte %lld %d\n", sim_now, buf[i]);
        }
      }
    }
    const auto& edges = uno.key_edges();
    for (; edges_told < edges.size(); ++edges_told) {
      std::fprintf(events, "key %lld %d\n", static_cast<long long>(stamp(edges[edges_told].cycle)),
                   edges[edges_told].high ? 1 : 0);
    }
    std::fflush(events);
  }
  ::unlink(link.c_str());
  std::fclose(events);
  return 0;
}
