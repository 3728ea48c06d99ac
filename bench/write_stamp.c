// SPDX-License-Identifier: GPL-3.0-or-later
/* Loaded into the program under test (LD_PRELOAD): stamps every one-byte
 * write of "1" or "0" to a terminal with CLOCK_MONOTONIC just before it
 * enters the kernel, and appends "<ns> <byte value>" to the file named by
 * MORSELLO_WRITE_STAMPS. So a test sees the key edges as the program makes
 * them, before a pseudo-terminal's deferred delivery, which a busy machine
 * delays by milliseconds, blurs them. Changes nothing of what is written. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef ssize_t (*write_fn)(int, const void*, size_t);

static write_fn real_write;
static int log_fd = -1;

__attribute__((constructor)) static void open_log(void) {
  void* symbol = dlsym(RTLD_NEXT, "write");
  memcpy(&real_write, &symbol, sizeof real_write); /* POSIX's way round ISO C's rule */
  const char* path = getenv("MORSELLO_WRITE_STAMPS");
  if (path) log_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

ssize_t write(int fd, const void* buf, size_t n) {
  if (log_fd >= 0 && n == 1 && fd != log_fd &&
      (((const char*)buf)[0] == '1' || ((const char*)buf)[0] == '0') && isatty(fd)) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    char line[48];
    const int len =
        snprintf(line, sizeof line, "%lld %u\n", (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec,
                 (unsigned)((const unsigned char*)buf)[0]);
    (void)real_write(log_fd, line, (size_t)len);
  }
  return real_write(fd, buf, n);
}
