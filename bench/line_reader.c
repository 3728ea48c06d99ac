// SPDX-License-Identifier: GPL-3.0-or-later
/* The far end of a keying line for measurements: reads the bytes that arrive
 * on a file descriptor (the master side of a pseudo-terminal, inherited) and
 * prints each as "<CLOCK_MONOTONIC ns> <byte value>" on its own line. Runs at
 * real-time priority when it may (SCHED_FIFO 80, the rights of root or
 * RLIMIT_RTPRIO), so that a busy machine delays the time stamps far less than
 * the program under test; silently at normal priority otherwise.
 *
 * Usage: line_reader FD */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: line_reader FD\n", stderr);
    return 2;
  }
  const int fd = atoi(argv[1]);
  struct sched_param param = {.sched_priority = 80};
  const int realtime = sched_setscheduler(0, SCHED_FIFO, &param) == 0;
  (void)mlockall(MCL_CURRENT | MCL_FUTURE);
  (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  fprintf(stderr, "line_reader: %s priority\n", realtime ? "real-time" : "normal");
  setvbuf(stdout, NULL, _IOLBF, 0);
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    const int ready = poll(&p, 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return 1;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    unsigned char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0 && errno == EIO) { /* no slave open at the moment */
      const struct timespec pause = {0, 5000000};
      nanosleep(&pause, NULL);
      continue;
    }
    if (n <= 0) return 0;
    const long long t = (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
    for (ssize_t i = 0; i < n; ++i) printf("%lld %u\n", t, buf[i]);
  }
}
