# SPDX-License-Identifier: GPL-3.0-or-later
"""What the machine did beside a timing test, and the judgement that keeps it
apart from what the program did.

`StallProbe` runs bench/stall_probe (built as build/stall_probe) for the
whole case: one real-time thread per CPU, pinned, waking every millisecond,
reporting every wake-up later than half a millisecond as a stall with its
start and end. The machine this suite runs on stops a virtual CPU now and
then for 20 to 170 ms, even for a real-time process; no program could keep a
deadline inside such a stall.

`Judgement` takes a case's items (key-down spans, silences, tone bursts,
decoded characters), each with the stretch of time it covers and what is
wrong with it, if anything. A wrong item is excused only when a recorded
stall overlaps its stretch widened by the case's stated margin, and every
excused item is printed next to its stall. A wrong item no stall explains
fails the case; so does a case in which more than half of the items had to
be excused: the machine was too noisy to judge it.
"""

import os
import subprocess
import threading

from conditions import Failure, built_tool, check, wait_for


class Stall:
    def __init__(self, cpu, start, end):
        self.cpu, self.start, self.end = cpu, start, end

    def __str__(self):
        return "a stall of %.1f ms on CPU %d" % ((self.end - self.start) / 1e6, self.cpu)


class StallProbe:
    """The probe for one session, started at once and stopped with it."""

    def __init__(self, session):
        self._stalls = []
        self._ticks = {}  # cpu -> the probe's last report time
        self._ready = False
        self._lock = threading.Lock()
        probe = built_tool("MORSELLO_STALL_PROBE", "stall_probe")
        self._proc = session._spawn("stall_probe", [probe], "stall_probe.log",
                                    stdout=subprocess.PIPE)
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        wait_for(lambda: self._ready or self._proc.poll() is not None, "the stall probe")
        check(self._ready, "the stall probe ended (%s); see stall_probe.log" %
              self._proc.returncode)
        self.log = os.path.join(session.artifacts, "stalls.txt")
        session.cleanups.append(self._write_log)

    def _run(self):
        for line in self._proc.stdout:
            fields = line.split()
            with self._lock:
                if fields[0] == b"stall":
                    self._stalls.append(Stall(*(int(v) for v in fields[1:4])))
                elif fields[0] == b"tick":
                    self._ticks[int(fields[1])] = int(fields[2])
                elif fields[0] == b"ready":
                    self._ready = True

    def stalls(self, until_ns=None):
        """The stalls so far; with `until_ns`, first waits until every CPU's
        thread has reported past that time (so none before it is missing)."""
        if until_ns is not None:
            def past():
                with self._lock:
                    return self._ticks and min(self._ticks.values()) > until_ns
            wait_for(past, "the stall probe to report past the judged time")
        with self._lock:
            return list(self._stalls)

    def _write_log(self):
        with open(self.log, "w") as out:
            for s in self.stalls():
                out.write("cpu %d %d %d %.2f ms\n" % (s.cpu, s.start, s.end,
                                                      (s.end - s.start) / 1e6))


class Disturbance:
    """An item excused by a stall, as a cause of the items judged after it
    (a tone broken by a stall, for the characters the decoder read)."""

    def __init__(self, what, start, end):
        self.what, self.start, self.end = what, start, end

    def __str__(self):
        return self.what


class Judgement:
    """Items of one kind (`what`, e.g. "key-down spans") judged against one
    probe, with `margin_ms` either side of an item within which a stall
    excuses it."""

    # A byte written late follows the end of the stall that held the program
    # up by the work between waking and writing (an X round trip among it).
    EDGE_AFTER_STALL_MS = 20

    def __init__(self, probe, what, margin_ms):
        self.probe, self.what, self.margin_ns = probe, what, margin_ms * 1e6
        self.margin_ms = margin_ms
        self.items = []  # (label, start ns, end ns, problem or None, needs ns, late edge ns)
        self.excused = []  # Disturbance, after verdict()

    def add(self, label, start_ns, end_ns, problem=None, needs_ms=0, late_edge_ns=None):
        """An item; with a problem, a stall excuses it only when it is at
        least `needs_ms` long (the delay the problem takes). With
        `late_edge_ns` (a byte that came late), the stall must also have
        begun `needs_ms` before that byte and lasted until at most
        EDGE_AFTER_STALL_MS before it."""
        self.items.append((label, start_ns, end_ns, problem, needs_ms * 1e6, late_edge_ns))

    def cause(self, causes, start, end, needs, late_edge):
        for c in causes:
            if c.end - c.start < needs:
                continue
            if late_edge is not None:
                # Begun before the byte was due, lasted until just before it
                # came (or past it, where the program ran on another CPU).
                if c.start <= late_edge - needs + self.margin_ns and \
                        c.end >= late_edge - self.EDGE_AFTER_STALL_MS * 1e6:
                    return c
            elif c.start <= end + self.margin_ns and c.end >= start - self.margin_ns:
                return c
        return None

    def verdict(self, causes=None):
        """Prints the excused items and fails on any wrong item no stall (or
        other of `causes`) explains, or when more than half of the items
        were excused. Returns how many were excused."""
        check(self.items, "no %s to judge" % self.what)
        if causes is None:
            causes = self.probe.stalls(until_ns=max(item[2] for item in self.items) +
                                       self.margin_ns)
        wrong = []
        for label, start, end, problem, needs, late_edge in self.items:
            if problem is None:
                continue
            c = self.cause(causes, start, end, needs, late_edge)
            if c:
                self.excused.append(Disturbance("%s %s (%s)" % (self.what, label, problem),
                                                start, end))
                print("excused: %s %s: %s; beside %s, from %+.1f to %+.1f ms of the item's "
                      "start (margin %g ms)" % (self.what, label, problem, c,
                                                 (c.start - start) / 1e6, (c.end - start) / 1e6,
                                                 self.margin_ms))
            else:
                wrong.append("%s: %s" % (label, problem))
        print("%d of %d %s excused (%d causes recorded; stalls in %s)" %
              (len(self.excused), len(self.items), self.what, len(causes), self.probe.log))
        check(not wrong, "%s wrong with no stall to explain them:\n  %s" %
              (self.what, "\n  ".join(wrong)))
        if 2 * len(self.excused) > len(self.items):
            raise Failure("machine too noisy to judge: %d of %d %s excused by stalls" %
                          (len(self.excused), len(self.items), self.what))
        return len(self.excused)
