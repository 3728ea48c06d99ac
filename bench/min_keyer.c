// SPDX-License-Identifier: GPL-3.0-or-later
/* The reference for the keying benchmark: the least a program can do to key
 * a message. Opens the line, then writes "1" and "0" at absolute
 * CLOCK_MONOTONIC deadlines with the program's spacing (U and 3U down; U
 * after every element, 3U more after a character, 7U for a space), with a
 * 1 ns timer slack, at normal priority, and nothing else: no sound, no
 * drawing, no port requests.
 *
 * Usage: min_keyer DEVICE U TEXT (letters, digits and "=" only) */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static const char* code_of(char c) {
  static const char* letters[] = {".-",   "-...", "-.-.", "-..",  ".",    "..-.", "--.",
                                  "....", "..",   ".---", "-.-",  ".-..", "--",   "-.",
                                  "---",  ".--.", "--.-", ".-.",  "...",  "-",    "..-",
                                  "...-", ".--",  "-..-", "-.--", "--.."};
  static const char* digits[] = {"-----", ".----", "..---", "...--", "....-",
                                 ".....", "-....", "--...", "---..", "----."};
  if (c >= 'A' && c <= 'Z') return letters[c - 'A'];
  if (c >= '0' && c <= '9') return digits[c - '0'];
  if (c == '=') return "-...-";
  return "";
}

static long long deadline;

static void wait_ms(long long ms) {
  deadline += ms * 1000000LL;
  struct timespec until = {(time_t)(deadline / 1000000000LL), (long)(deadline % 1000000000LL)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) != 0) {
  }
}

static void key(int fd, char byte) {
  if (write(fd, &byte, 1) != 1) perror("min_keyer: write");
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fputs("usage: min_keyer DEVICE U TEXT\n", stderr);
    return 2;
  }
  const int fd = open(argv[1], O_RDWR | O_NOCTTY);
  if (fd < 0) {
    perror("min_keyer: open");
    return 1;
  }
  struct termios t;
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    cfsetospeed(&t, B9600);
    (void)tcsetattr(fd, TCSANOW, &t);
  }
  (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  const long long u = atoll(argv[2]);
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  deadline = (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
  for (const char* c = argv[3]; *c; ++c) {
    if (*c == ' ') {
      wait_ms(7 * u);
      continue;
    }
    for (const char* e = code_of(*c); *e; ++e) {
      key(fd, '1');
      wait_ms(*e == '.' ? u : 3 * u);
      key(fd, '0');
      wait_ms(u);
    }
    wait_ms(3 * u);
  }
  close(fd);
  return 0;
}
