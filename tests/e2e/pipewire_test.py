# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end test of the side tone through PipeWire, the sound server of a
current desktop, by way of its PulseAudio replacement: the real program on
Xvfb, its tone recorded from a pipe sink of a private pipewire-pulse and
judged as the PulseAudio recording of keying_test.py is.
"""

import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
import keying_test as kt  # noqa: E402
import morse_timing as mt  # noqa: E402
import pulse  # noqa: E402
from keying_line import key_spans  # noqa: E402
from pipewire import PipeWireServer, wait_tone_over  # noqa: E402


def side_tone():
    """A test run right after the start: the recording reads back as the text
    to multimon-ng, at 800 Hz, one burst per key-down, each as long as its
    key-down as written and each silence as written, beside the stall probe
    (keying_test.judge_side_tone); the first burst, the first tone after the
    start, among them: a tone lost or cut is never excused."""
    with h.Session("pipewire_side_tone") as s:
        server = PipeWireServer(s)
        probe, _, _, written = kt.test_run(s, kt.TEXT, kt.U)
        spans = key_spans(written)
        samples, padded = wait_tone_over(server, mt.element_count(kt.TEXT))
        start, end = pulse.bursts(samples)[0]
        print("first tone %.2f ms for a key-down of %.2f ms as written" %
              ((end - start) * 1000 / pulse.RATE, (spans[0][1] - spans[0][0]) / 1e6))
        kt.judge_side_tone(probe, server, samples, padded, spans, kt.TEXT, kt.U)


CASES = {fn.__name__: fn for fn in (side_tone,)}

if __name__ == "__main__":
    h.run_cases(CASES)
