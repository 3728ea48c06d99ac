# SPDX-License-Identifier: GPL-3.0-or-later
"""The keying device as an Arduino Uno running our firmware, simulated:
tests/firmware/uno_bridge runs the flashed ELF in simavr's ATmega328P behind
a pseudo-terminal whose slave (`port`, a link in the test's temporary
directory) the program opens as its keying port. The bridge resets the chip
when the port is opened and drops bytes while a bootloader would run, as a
real Uno does; it reports every byte the UART took and every edge of the key
pin (PD2) on CLOCK_MONOTONIC.
"""

import os

from conditions import check, wait_for

BOOT_MS = 1600  # how long the modelled bootloader drops bytes after an open


class SimUno:
    def __init__(self, session, name="uno"):
        self.name = name
        self.artifacts = session.artifacts
        self.port = os.path.join(session.home, name)
        self.events_path = os.path.join(session.artifacts, name + "-events.txt")
        bridge = os.environ.get("MORSELLO_UNO_BRIDGE", "")
        elf = os.environ.get("MORSELLO_KEYER_ELF", "")
        check(os.access(bridge, os.X_OK), "MORSELLO_UNO_BRIDGE names no program: %r" % bridge)
        check(os.path.exists(elf), "MORSELLO_KEYER_ELF names no firmware: %r" % elf)
        # Ahead of other work where allowed, so that a busy machine delays the
        # simulated chip less than the program.
        session._spawn(name, ["nice", "-n", "-15", bridge, elf, self.port, self.events_path,
                              str(BOOT_MS)], name + ".log")
        wait_for(lambda: os.path.islink(self.port) and self.kinds("ready"),
                 "the simulated Uno on its pseudo-terminal")

    def events(self):
        """Every event so far as (kind, monotonic ns, value or None)."""
        out = []
        try:
            with open(self.events_path) as f:
                lines = f.read().split("\n")
        except FileNotFoundError:
            return out
        for line in lines[:-1]:  # the last one may still be written
            parts = line.split()
            out.append((parts[0], int(parts[1]), int(parts[2]) if len(parts) > 2 else None))
        return out

    def kinds(self, *kinds):
        return [e for e in self.events() if e[0] in kinds]

    def key_edges(self):
        return [(t, v) for _, t, v in self.kinds("key")]

    def received(self):
        """The bytes the chip's UART was given, as (ns, value)."""
        return [(t, v) for _, t, v in self.kinds("byte")]



def spans(edges, what):
    """(down ns, up ns) pairs from alternating edges that begin with a rise and
    end low; fails with the whole list otherwise."""
    levels = [v for _, v in edges]
    check(levels == [1, 0] * (len(levels) // 2),
          "%s do not alternate from high to low: %s" % (what, levels))
    return [(edges[i][0], edges[i + 1][0]) for i in range(0, len(edges), 2)]
