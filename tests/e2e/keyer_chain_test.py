# SPDX-License-Identifier: GPL-3.0-or-later
"""The whole chain, from a click to the transmitter's key: the real program
keys a simulated Arduino Uno that runs our firmware (sim_uno.py), and the
key pin must follow the message.

The pin is compared with what the chip received on its serial line, span by
span (each key-down as long on the pin as on the line: both are the
simulated chip's own clock). The line must carry every byte of the message
in order, and the program's spans, as it wrote them, are judged element by
element against the message's schedule beside the stall probe (dots and
dashes in the right order, none lost, none of the wrong length). How late
the pseudo-terminal and the bridge hand a byte on is the machine's doing and
is only reported. The Uno resets when its port is opened, so these also show
that no element is lost to that reset: at the first message after the start
and after a new port has been saved.
"""

import os
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
import judging  # noqa: E402
import mainform as f  # noqa: E402
import morse_timing as mt  # noqa: E402
import pulse  # noqa: E402
from keying_line import launch_stamped  # noqa: E402
from sim_uno import SimUno, spans  # noqa: E402
from stalls import StallProbe  # noqa: E402

# Each pin span against its span on the line: both sides are the simulated
# chip's own clock, so only the UART's frame and the interrupt lie between.
PIN_TO_LINE_MS = 1.5
# simavr's UART takes a byte every 11 bit times at the firmware's 9615 baud.
UART_FRAME_MS = 11 / 9615 * 1000
# A span as written may be this much longer than nominal before a stall has
# to explain it (as in the other cases that judge written spans).
WRITTEN_LONG_MS = 8


def nominal(text, u, carrier_ms):
    """The key-down lengths of one message in ms, the carrier first."""
    lengths = [b - a for a, b in mt.schedule(text, u)[0]]
    return ([carrier_ms] if carrier_ms > 0 else []) + lengths


def uart_times(line):
    """The line's bytes [(ns, value)] at the times the UART can begin them:
    bytes the bridge hands on together (held up by the machine) reach the
    chip one frame after another."""
    out, free = [], None
    for t, v in line:
        t = t if free is None else max(t, free)
        out.append((t, v))
        free = t + UART_FRAME_MS * 1e6
    return out


def check_keyed_whole(uno, since_ns, text, u, carrier_ms, probe, written):
    """The one message sent since `since_ns`: the port opened after it, no
    byte dropped by the reset, every byte on the line, the pin keyed as the
    line said, and the program's spans as `written` (its stamps since the
    press) each the right element at its length."""
    want = nominal(text, u, carrier_ms)
    opens = [t for _, t, _ in uno.kinds("open") if t >= since_ns]
    h.check(len(opens) == 1, "%s: %d opens of the port since the press" % (uno.name, len(opens)))
    dropped = [(t, v) for _, t, v in uno.kinds("drop") if t >= since_ns]
    h.check(not dropped, "%s: bytes dropped while the Uno started: %s" % (uno.name, dropped))
    line = [(t, v) for t, v in uno.received() if t >= since_ns]
    h.check(bytes(v for _, v in line) == b"10" * len(want),
            "%s: the line carried %r for %d elements" %
            (uno.name, bytes(v for _, v in line), len(want)))
    line = uart_times(line)
    line_spans = [(line[i][0], line[i + 1][0]) for i in range(0, len(line), 2)]
    pin = spans([(t, v) for t, v in uno.key_edges() if t >= since_ns], uno.name + "'s key edges")
    written_spans = [(written[i][0], written[i + 1][0]) for i in range(0, len(written) - 1, 2)]
    rows = []
    for i, ((down, up), (l_down, l_up), n) in enumerate(zip(pin, line_spans, want)):
        as_written = (written_spans[i][1] - written_spans[i][0]) / 1e6 \
            if i < len(written_spans) else float("nan")
        rows.append((i, (up - down) / 1e6, (l_up - l_down) / 1e6, as_written, n,
                     (down - l_down) / 1e6))
    report = "\n".join("%3d pin %8.2f ms  line %8.2f ms  written %8.2f ms  nominal %5d  "
                       "pin after byte %.2f ms" % r for r in rows)
    late = [(round((t - since_ns) / 1e6), ms) for _, t, ms in uno.kinds("late") if t >= since_ns]
    if late:
        report += "\nthe bridge was held up (ms into the run, ms late): %s" % late
    with open(os.path.join(uno.artifacts, uno.name + "-chain.txt"), "a") as out:
        out.write(report + "\n\n")
    h.check(len(pin) == len(want), "%s: %d key-downs on the pin for %d elements:\n%s" %
            (uno.name, len(pin), len(want), report))
    bad = [r for r in rows if abs(r[1] - r[2]) > PIN_TO_LINE_MS or r[5] < 0]
    h.check(not bad, "%s: pin and line differ:\n%s" % (uno.name, report))
    judging.written_spans(probe, written, text, u, WRITTEN_LONG_MS, carrier_ms=carrier_ms)
    print("%s: %d key-downs; pin minus line %.3f to %.3f ms" %
          (uno.name, len(rows), min(r[1] - r[2] for r in rows), max(r[1] - r[2] for r in rows)))


def stamps_since(stamps, pressed_ns):
    """The key bytes the program wrote since a press, as [(ns, byte)]."""
    return [(t, v) for t, v in stamps() if t >= pressed_ns]


def wait_message(program, uno, text, u, carrier_ms, timeout):
    """Until every byte of the message has reached the Uno, taken or dropped,
    and the main loop runs again."""
    n = 2 * len(nominal(text, u, carrier_ms))
    h.wait_for(lambda: len(uno.kinds("byte", "drop")) >= n,
               "%s: the %d bytes of the message" % (uno.name, n), timeout)
    f.wait_clock_changes(program, 2)


def first_message_after_start():
    """The first test run after the start: the port opens at the press, the
    Uno resets, and the carrier and the whole text still reach the key."""
    text, u, carrier = "TEST DE N0CALL =", 50, 1000
    with h.Session("chain_first_message") as s:
        pulse.PulseServer(s)
        probe = StallProbe(s)
        uno = SimUno(s)
        f.write_settings(s, f.settings(uno.port, TK002=str(u), TK003=text, TK004=str(carrier),
                                       TK007="200"))
        program, stamps = launch_stamped(s, f.started)
        since = uno.kinds("ready")[0][1]
        pressed = time.monotonic_ns()
        program.click(*f.TEST_BUTTON)
        _, total = mt.schedule(text, u)
        wait_message(program, uno, text, u, carrier, (carrier + total) / 1000 + 10)
        check_keyed_whole(uno, since, text, u, carrier, probe, stamps_since(stamps, pressed))
        h.check(program.alive(), "the program ended after the test run")


def first_message_after_saving_a_new_port():
    """A run keys the Uno on one port; the operator types another port and
    saves; the next run opens the new port (its Uno resets) and keys it the
    whole message, and the first Uno hears nothing more."""
    text, u, carrier = "TEST", 50, 400
    with h.Session("chain_new_port") as s:
        pulse.PulseServer(s)
        probe = StallProbe(s)
        first, second = SimUno(s, "uno-a"), SimUno(s, "uno-b")
        f.write_settings(s, f.settings(first.port, TK002=str(u), TK003=text, TK004=str(carrier),
                                       TK007="100"))
        program, stamps = launch_stamped(s, f.started)
        since = first.kinds("ready")[0][1]
        pressed = time.monotonic_ns()
        program.click(*f.TEST_BUTTON)
        wait_message(program, first, text, u, carrier, 10)
        check_keyed_whole(first, since, text, u, carrier, probe, stamps_since(stamps, pressed))

        program.click(*f.PORT_FIELD)
        program.key("ctrl+a")
        program.type(second.port, f.FIELDS[f.PORT_FIELD])
        old = program.wid
        program.click(*f.SAVE_BUTTON)
        program.wait_window(other_than=old)
        program.wait_drawn()
        saved = h.settings_value(s.read_settings(), "TK008")
        h.check(saved == second.port.upper(), "port saved as %r" % saved)
        received_before = len(first.received())
        since = second.kinds("ready")[0][1]
        pressed = time.monotonic_ns()
        program.click(*f.TEST_BUTTON)
        wait_message(program, second, text, u, carrier, 10)
        check_keyed_whole(second, since, text, u, carrier, probe, stamps_since(stamps, pressed))
        h.check(len(first.received()) == received_before,
                "the first Uno received more bytes after the new port was saved")
        h.check(first.kinds("close"), "the first Uno's port was never closed")


CASES = {fn.__name__: fn for fn in (first_message_after_start,
                                    first_message_after_saving_a_new_port)}

if __name__ == "__main__":
    h.run_cases(CASES)
