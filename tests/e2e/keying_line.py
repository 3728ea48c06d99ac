# SPDX-License-Identifier: GPL-3.0-or-later
"""The keying device as the tests see it: a socat pseudo-terminal pair.

The program opens one end (`port`, a link in the test's temporary directory
written as the keying port into the settings file, or the path a Wine prefix's
COM1 names); a reader thread takes every
byte that arrives at the other end (`peer`) with its CLOCK_MONOTONIC time, so
that key edges can be compared with their nominal times.
"""

import os
import threading

from conditions import check, wait_for
from fd_reader import FdReader


class LineRecord:
    """The bytes that reached a keying line's far end, each with its
    CLOCK_MONOTONIC time, filled by a reader thread."""

    def __init__(self):
        self._events = []  # (monotonic ns, byte value)
        self._lock = threading.Lock()

    def _add(self, events):
        with self._lock:
            self._events.extend(events)

    def events(self):
        """Every byte so far as (monotonic ns, byte)."""
        with self._lock:
            return list(self._events)

    def count(self):
        with self._lock:
            return len(self._events)

    def data(self):
        return bytes(b for _, b in self.events())

    def wait_bytes(self, n, what=None, timeout=10.0):
        """Until at least `n` bytes have arrived; returns the events."""
        wait_for(lambda: self.count() >= n, what or "%d bytes on the keying line" % n, timeout)
        return self.events()

    def take(self):
        """The events so far, forgetting them (the next message starts afresh)."""
        with self._lock:
            events, self._events = self._events, []
        return events


class KeyingLine(LineRecord):
    def __init__(self, session, name="ardu", port=None):
        super().__init__()
        self.port = port or os.path.join(session.home, name)
        self.peer = os.path.join(session.home, name + "-peer")
        if os.path.lexists(self.port):
            os.remove(self.port)
        # socat and the reader run ahead of other work (where allowed), so that
        # a busy machine delays the measurement less than the program.
        session._spawn("socat", ["nice", "-n", "-15", "socat", "-d", "-d",
                                 "pty,raw,echo=0,link=" + self.port,
                                 "pty,raw,echo=0,link=" + self.peer], "socat.log")
        wait_for(lambda: os.path.exists(self.port) and os.path.exists(self.peer),
                 "socat's pseudo-terminal links")
        self._fd = os.open(self.peer, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        self._reader = FdReader(self._fd, self._take, 256, priority=-15)
        session.cleanups.append(self.close)

    def _take(self, t, data):
        self._add((t, b) for b in data)

    def all_sent(self):
        """Every byte the program wrote, once it has ended: a marker written
        into the port now arrives after all of them."""
        marker = os.open(self.port, os.O_WRONLY | os.O_NOCTTY)
        os.write(marker, b"#")
        os.close(marker)
        wait_for(lambda: self.data().endswith(b"#"), "the marker behind the program's bytes")
        return self.events()[:-1]

    def close(self):
        if self._fd is not None:
            self._reader.close()
            os.close(self._fd)
            self._fd = None


def key_spans(events):
    """The line's key-down spans as (down ns, up ns), after checking that the
    bytes alternate "1", "0" from a "1" and end key-up."""
    data = bytes(b for _, b in events)
    check(data == b"10" * (len(data) // 2) and len(data) % 2 == 0,
          "the line does not alternate 1, 0 from a 1 and end on 0: %r" % data)
    return [(events[i][0], events[i + 1][0]) for i in range(0, len(events), 2)]


def write_stamps(session):
    """Makes the next program started in `session` stamp its key bytes as it
    writes them (bench/write_stamp.c); returns a function that reads the
    stamps as [(monotonic ns, byte)]."""
    lib = os.environ.get("MORSELLO_WRITE_STAMP") or os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "write_stamp.so")
    check(os.access(lib, os.R_OK), "no write_stamp library at %r" % lib)
    path = os.path.join(session.home, "write-stamps")
    session.env["LD_PRELOAD"] = lib
    session.env["MORSELLO_WRITE_STAMPS"] = path

    def read():
        try:
            with open(path) as f:
                return [tuple(int(v) for v in line.split()) for line in f]
        except FileNotFoundError:  # nothing written yet
            return []
    return read


def launch_stamped(session, start):
    """Starts the program with `start(session)` so that it stamps its key
    bytes as it writes them, the processes started after it not; returns
    what `start` returns and the stamps' reader (see write_stamps)."""
    read = write_stamps(session)
    try:
        return start(session), read
    finally:
        for key in ("LD_PRELOAD", "MORSELLO_WRITE_STAMPS"):
            del session.env[key]
