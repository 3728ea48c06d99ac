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

from conditions import Failure, check, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))


def probe_path():
    path = os.environ.get("MORSELLO_STALL_PROBE") or os.path.join(HERE, "..", "..", "build",
                                                                  "stall_probe")
    check(os.access(path, os.X_OK), "no stall probe at %r (build the linux preset)" % path)
    return path


class Stall:
    def __init__(self, cpu, start, end):
        self.cpu, self.start, self.end = cpu, start, end

    def __str__(self):
        return "stall of %.1f ms on CPU %d" % ((self.end - self.start) / 1e6, self.cpu)


class StallProbe:
    """The probe for one session, started at once and stopped with it."""

    def __init__(self, session):
        self._stalls = []
        self._ticks = {}  # cpu -> the probe's last report time
        self._ready = False
        self._lock = threading.Lock()
        self._proc = session._spawn("stall_probe", [probe_path()], "stall_probe.log",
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


class Judgement:
    """Items of one kind (`what`, e.g. "key-down spans") judged against one
    probe, with `margin_ms` either side of an item within which a stall
    excuses it."""

    def __init__(self, probe, what, margin_ms):
        self.probe, self.what, self.margin_ns = probe, what, margin_ms * 1e6
        self.margin_ms = margin_ms
        self.items = []  # (label, start ns, end ns, problem or None, shortest stall ns)

    def add(self, label, start_ns, end_ns, problem=None, needs_ms=0):
        """An item; with a problem, a stall excuses it only when it is at
        least `needs_ms` long (the delay the problem takes)."""
        self.items.append((label, start_ns, end_ns, problem, needs_ms * 1e6))

    def stall_over(self, stalls, start_ns, end_ns, needs_ns):
        for s in stalls:
            if s.start <= end_ns + self.margin_ns and s.end >= start_ns - self.margin_ns and \
                    s.end - s.start >= needs_ns:
                return s
        return None

    def verdict(self):
        """Prints the excused items and fails on any wrong item no stall
        explains, or when more than half of the items were excused. Returns
        how many were excused."""
        check(self.items, "no %s to judge" % self.what)
        stalls = self.probe.stalls(until_ns=max(item[2] for item in self.items) +
                                   self.margin_ns)
        excused, wrong = [], []
        for label, start, end, problem, needs in self.items:
            if problem is None:
                continue
            stall = self.stall_over(stalls, start, end, needs)
            if stall:
                excused.append(label)
                print("excused: %s %s: %s; beside a %s, from %+.1f to %+.1f ms of the "
                      "item's start (margin %g ms)" %
                      (self.what, label, problem, stall, (stall.start - start) / 1e6,
                       (stall.end - start) / 1e6, self.margin_ms))
            else:
                wrong.append("%s: %s" % (label, problem))
        print("%d of %d %s excused by stalls (%d stalls recorded, see %s)" %
              (len(excused), len(self.items), self.what, len(stalls), self.probe.log))
        check(not wrong, "%s wrong with no stall to explain them:\n  %s" %
              (self.what, "\n  ".join(wrong)))
        if 2 * len(excused) > len(self.items):
            raise Failure("machine too noisy to judge: %d of %d %s excused by stalls" %
                          (len(excused), len(self.items), self.what))
        return len(excused)
