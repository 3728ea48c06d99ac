// SPDX-License-Identifier: GPL-3.0-or-later
/* What the machine did, beside a timing test: one thread per CPU, pinned to
 * it, at real-time priority (SCHED_FIFO 98, above the program and the line
 * reader), sleeping to absolute deadlines 1 ms apart. A wake-up later than
 * LATE_US (default 500) means the CPU ran nothing of ours meanwhile: no
 * program could have been on time there. Each such stall is printed as
 * "stall <cpu> <from ns> <to ns>" (CLOCK_MONOTONIC; from is the previous
 * deadline, when the thread last ran on time, to is the late wake-up); every
 * 100 ms each thread prints "tick <cpu> <ns>", so a reader knows up to when
 * it has heard everything. "ready" follows the first tick of every CPU.
 * Without real-time rights it says so on stderr and probes at normal
 * priority, where it tells load from stalls no better than the test would.
 *
 * Usage: stall_probe [LATE_US] */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#define PERIOD_NS 1000000LL
#define TICK_EVERY 100 /* periods */

static int64_t late_ns = 500000;
static atomic_int started;
static int cpus;

static int64_t now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

/* One write per line: the lines of two threads never interleave. */
static void say(const char* line, int n) {
  if (n > 0) (void)!write(STDOUT_FILENO, line, (size_t)n);
}

static void* probe(void* arg) {
  const int cpu = (int)(intptr_t)arg;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0)
    fprintf(stderr, "stall_probe: cannot pin to CPU %d\n", cpu);
  (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  int64_t deadline = now_ns() + PERIOD_NS;
  for (long n = 0;; n++) {
    const struct timespec until = {.tv_sec = deadline / 1000000000LL,
                                   .tv_nsec = deadline % 1000000000LL};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) == EINTR) {
    }
    const int64_t woke = now_ns();
    char line[80];
    if (woke - deadline > late_ns)
      say(line, snprintf(line, sizeof line, "stall %d %lld %lld\n", cpu,
                         (long long)(deadline - PERIOD_NS), (long long)woke));
    if (n % TICK_EVERY == 0) {
      say(line, snprintf(line, sizeof line, "tick %d %lld\n", cpu, (long long)woke));
      if (n == 0 && atomic_fetch_add(&started, 1) + 1 == cpus) say("ready\n", 6);
    }
    /* After a stall, on from now: the missed deadlines are one stall. */
    deadline += PERIOD_NS;
    if (deadline <= woke) deadline = woke + PERIOD_NS;
  }
  return NULL;
}

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && atoi(argv[1]) <= 0)) {
    fputs("usage: stall_probe [LATE_US]\n", stderr);
    return 2;
  }
  if (argc == 2) late_ns = atoll(argv[1]) * 1000LL;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    perror("stall_probe: sched_getaffinity");
    return 1;
  }
  cpus = CPU_COUNT(&allowed);
  (void)mlockall(MCL_CURRENT | MCL_FUTURE);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  struct sched_param param = {.sched_priority = 98};
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
  pthread_attr_setschedparam(&attr, &param);
  int realtime = 1;
  for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    pthread_t thread;
    int err = pthread_create(&thread, realtime ? &attr : NULL, probe, (void*)(intptr_t)cpu);
    if (err == EPERM && realtime) {
      fputs("stall_probe: no real-time priority; probing at normal priority\n", stderr);
      realtime = 0;
      err = pthread_create(&thread, NULL, probe, (void*)(intptr_t)cpu);
    }
    if (err != 0) {
      fprintf(stderr, "stall_probe: pthread_create: %s\n", strerror(err));
      return 1;
    }
  }
  pause();
  return 0;
}
