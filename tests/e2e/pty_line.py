# SPDX-License-Identifier: GPL-3.0-or-later
"""A keying line measured outside Python: a pseudo-terminal pair made here,
whose slave the program opens by its device path, and whose master is read by
bench/line_reader (built as build/line_reader), which stamps every byte with
CLOCK_MONOTONIC at real-time priority where it may. Python's own threads (the
audio reader, the GIL) then delay the figures no longer: what is measured is
the program, even with the cores kept busy by other processes.
"""

import os
import subprocess
import threading
import tty

from conditions import built_tool, check
from keying_line import LineRecord


class PtyLine(LineRecord):
    def __init__(self, session, name="line"):
        super().__init__()
        master, slave = os.openpty()
        tty.setraw(slave)
        self.port = os.ttyname(slave)
        # Held open for as long as the line: without any slave open, the
        # master reads as closed between two programs' opens.
        self._fds = [master, slave]
        reader = built_tool("MORSELLO_LINE_READER", "line_reader")
        self._proc = session._spawn("line_reader-" + name, [reader, str(master)],
                                    "line_reader-%s.log" % name, pass_fds=(master,),
                                    stdout=subprocess.PIPE)
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        session.cleanups.append(self.close)

    def _run(self):
        for line in self._proc.stdout:
            t, b = line.split()
            self._add([(int(t), int(b))])

    def close(self):
        for fd in self._fds:
            os.close(fd)
        self._fds = []
