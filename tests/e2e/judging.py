# SPDX-License-Identifier: GPL-3.0-or-later
"""What the program controls, judged beside the stall probe (stalls.py): key
spans as the program wrote them, its side tone's bursts laid against those
spans, and the characters an independent decoder reads from the recording.

Each function adds its items to a `Judgement` and returns its verdict: the
number of items excused by stalls, printed next to their stalls.
"""

import difflib

import morse_timing as mt
import pulse
from conditions import check
from keying_line import key_spans
from stalls import Judgement

# The wait grid takes up to this much from a wait to keep its deadlines: as
# written, no key-down and no silence is ever shorter than nominal by more.
CATCH_UP_MS = 0.5
# A late byte follows the stall that held the program up; the stall ends
# before the byte's stamp, within the work between waking and writing.
WRITTEN_MARGIN_MS = 5
# The side tone's latency, raised by a stall of its output, stays raised
# while the output remembers the stall's callbacks: 128 of them at 25 ms.
GATE_MEMORY_MS = 128 * 25


def add_span(judged, label, start, end, want, over, short_ms=CATCH_UP_MS):
    """One span as written, `want` ms long, to `judged`: wrong when shorter
    by more than `short_ms` or longer by more than `over`."""
    got = (end - start) / 1e6
    problem, needs = None, got - want - over
    if got < want - short_ms:
        # No stall shortens a span as written: after a late wake-up the wait
        # grid starts afresh where the wait really begins.
        problem, needs = "%.2f ms, cut short of %d" % (got, want), float("inf")
    elif got > want + over:
        problem = "%.2f ms for %d" % (got, want)
    # A stall lengthens a span by no more than it lasts, and the byte that
    # ends it comes just after the stall.
    judged.add(label, start, end, problem, needs_ms=needs, late_edge_ns=end)


def written_spans(probe, written, text, u, long_ms, short_ms=CATCH_UP_MS,
                  margin_ms=WRITTEN_MARGIN_MS, long_gap_ms=None, carrier_ms=0):
    """Every key-down and silence of one message as written (the stamps of
    bench/write_stamp.c) against its nominal length: wrong when shorter by
    more than `short_ms` or longer by more than `long_ms` (a silence between
    characters, with `long_gap_ms`, by more than long_gap_ms(nominal)); a
    span too long is excused only by a stall as long as its excess, a span
    cut short never. With `carrier_ms`, a carrier of that length comes first
    (its pause before the text is another setting's, and not judged). Checks
    the bytes first: 1, 0 alternating, one pair per element of `text`.
    Returns the spans and the number of excused items."""
    spans = key_spans(written)
    nominal, _ = mt.schedule(text, u)
    lead = 1 if carrier_ms > 0 else 0
    check(len(spans) == lead + len(nominal), "%d key-downs written for %sthe %d elements of %r" %
          (len(spans), "a carrier and " if lead else "", len(nominal), text))
    judged = Judgement(probe, "key spans as written", margin_ms)
    if lead:
        add_span(judged, "carrier", spans[0][0], spans[0][1], carrier_ms, long_ms, short_ms)
    keyed = spans[lead:]
    for i, ((a, b), (na, nb)) in enumerate(zip(keyed, nominal)):
        items = [("key-down %d" % i, a, b, nb - na)]
        if i + 1 < len(keyed):
            items.append(("silence after %d" % i, b, keyed[i + 1][0], nominal[i + 1][0] - nb))
        for label, start, end, want in items:
            over = long_ms if long_gap_ms is None or want <= u else long_gap_ms(want)
            add_span(judged, label, start, end, want, over, short_ms)
    return spans, judged.verdict()


def group_bursts(wanted, heard, length_ms, joinable, most=4):
    """Each key-down's bursts, in order: a run of up to `most` consecutive
    bursts whose tone adds up to the key-down's length within `length_ms`
    (a sound server that runs dry plays silence and then the rest, so one
    tone comes out in pieces), or a single burst that does not; the cheapest
    such pairing, where a wrong length, a tone in pieces, a key-down without
    a burst and a burst without a key-down cost 1 each. `joinable(i, j, k)`
    says whether bursts j to j + k - 1 may be pieces of key-down i's tone.
    Returns
    [(key-down index or None, [burst indices])]."""
    n, m = len(wanted), len(heard)
    inf = float("inf")
    cost = [[inf] * (m + 1) for _ in range(n + 1)]
    step = [[None] * (m + 1) for _ in range(n + 1)]
    cost[0][0] = 0
    for i in range(n + 1):
        for j in range(m + 1):
            here = cost[i][j]
            if here == inf:
                continue
            moves = []
            if i < n:
                moves.append((i + 1, j, 1))  # no burst for key-down i
            if j < m:
                moves.append((i, j + 1, 1))  # burst j without a key-down
            for k in range(1, most + 1):
                if i < n and j + k <= m:
                    fits = abs(sum(heard[j:j + k]) - wanted[i]) <= length_ms
                    if k == 1 or (fits and joinable(i, j, k)):
                        moves.append((i + 1, j + k, 0 if fits and k == 1 else 1))
            for ni, nj, c in moves:
                if here + c < cost[ni][nj]:
                    cost[ni][nj], step[ni][nj] = here + c, (i, j)
    out, i, j = [], n, m
    while (i, j) != (0, 0):
        pi, pj = step[i][j]
        out.append((pi if i > pi else None, list(range(pj, j))))
        i, j = pi, pj
    return out[::-1]


def tone_bursts(probe, server, samples, spans, silence_ms, length_ms=3.0, freq=None,
                freq_hz=5.0, since_ns=None, others=()):
    """The side tone against the key-downs as written: for each key-down its
    tone, as long as the key-down within `length_ms`, in one piece and (with
    `freq`) at that frequency within `freq_hz`; between two tones a silence
    as long as the written one, within `silence_ms` (the output moves its
    latency between tones by a callback's size or so, as its device drifts;
    U / 2 still tells an element gap from a character gap). A stall of the program's
    output or of the sound server shows in the tone only after the sound
    buffered before it has played (a silence put into a tone or between two,
    the tones after it later): an item's stretch runs from the byte that
    asked for it to the recorded end of what it asked for, and a stall within
    10 ms of that stretch, at least half as long as the item's error beyond
    the bounds, excuses it. A silence cut short, where the latency falls back, is
    excused by such a stall up to GATE_MEMORY_MS before it. Returns the
    excused items (each a Disturbance) and each key-down's latency to its
    tone (ns, None where none was heard). With `since_ns`, only the bursts
    that end after it are the spans' (a run after others); `others` are more
    items for the same judgement, (label, start ns, end ns, problem or None,
    needs ms) as tone_item makes them."""
    found = pulse.bursts(samples)
    # Local to each burst: an output that sleeps while idle writes nothing
    # meanwhile, so one origin does not hold for the whole recording.
    at = server.sample_time_ns(window_s=0.5)
    if since_ns is not None:
        found = [b for b in found if at(b[1]) > since_ns]
    times = [(at(first), at(end)) for first, end in found]
    wanted = [(b - a) / 1e6 for a, b in spans]
    heard = [(t1 - t0) / 1e6 for t0, t1 in times]
    judged = Judgement(probe, "side-tone items", 10)
    for label, start, end, problem, needs in others:
        judged.add(label, start, end, problem, needs_ms=needs)
    tone = [None] * len(spans)  # (recorded start, end) of each key-down's tone
    latency = [None] * len(spans)
    # After a stall the output refills in one long callback, and the tone
    # waits for it too: what a stall puts into the tone is up to twice the
    # stall, and a stall excuses an error of up to twice its length.
    stalls = probe.stalls(until_ns=max(b for _, b in spans))
    longest = max([st.end - st.start for st in stalls] + [0])

    def joinable(i, j, k):
        # Silence put into a tone is shorter than twice the longest stall,
        # and comes within the output's latency (250 ms at most) after one.
        def after_stall(gap_start, gap_end):
            return gap_end - gap_start < 2 * longest and any(
                st.start <= gap_end and st.end >= gap_start - 250e6 for st in stalls)
        return all(after_stall(times[n][1], times[n + 1][0]) for n in range(j, j + k - 1))

    for i, js in group_bursts(wanted, heard, length_ms, joinable):
        if i is None:
            t0, t1 = times[js[0]]
            judged.add("burst %d" % js[0], t0 - 1e9, t1,
                       "%.1f ms of tone with no key-down" % heard[js[0]],
                       needs_ms=heard[js[0]] / 2)
            continue
        a, b = spans[i]
        if not js:
            # A stalled output plays its tones late, never not at all: the
            # program queues each start and stop, and the sound server keeps
            # what it was given.
            judged.add("tone %d" % i, a, b, "no tone for a key-down of %.1f ms" % wanted[i],
                       needs_ms=float("inf"))
            continue
        t0, t1 = times[js[0]][0], times[js[-1]][1]
        tone[i], latency[i] = (t0, t1), t0 - a
        got = sum(heard[j] for j in js)
        problem, needs = None, 0
        if abs(got - wanted[i]) > length_ms:
            problem = "%.1f ms of tone for %.1f ms keyed" % (got, wanted[i])
            needs = abs(got - wanted[i]) - length_ms
        elif len(js) > 1:
            needs = (t1 - t0) / 1e6 - got
            problem = "in %d pieces with %.1f ms of silence between them" % (len(js), needs)
        elif freq is not None and abs(pulse.frequency(samples, found[js[0]]) - freq) > freq_hz:
            problem = "at %.1f Hz" % pulse.frequency(samples, found[js[0]])
        judged.add("tone %d" % i, a, t1, problem, needs_ms=needs / 2)
    for i in range(len(spans) - 1):
        if tone[i] is None or tone[i + 1] is None:
            continue  # already wrong as a tone
        want = (spans[i + 1][0] - spans[i][1]) / 1e6
        got = (tone[i + 1][0] - tone[i][1]) / 1e6
        start, problem, needs = spans[i][1], None, abs(got - want) - silence_ms
        if got > want + silence_ms:
            problem = "%.1f ms of silence for %.1f ms keyed" % (got, want)
        elif got < want - silence_ms:
            # The latency falls back once the stall that raised it has left
            # the output's memory of recent callbacks (GATE_MEMORY_MS).
            start -= GATE_MEMORY_MS * 1e6
            problem = "%.1f ms of silence for %.1f ms keyed: the tone after it %.1f ms " \
                "sooner after its key-down" % (got, want, (latency[i] - latency[i + 1]) / 1e6)
        judged.add("silence after tone %d" % i, start, tone[i + 1][0], problem,
                   needs_ms=needs / 2)
    heard_latency = [v / 1e6 for v in latency if v is not None]
    if heard_latency:
        print("side tone %.1f to %.1f ms after its key-down byte" %
              (min(heard_latency), max(heard_latency)))
    judged.verdict()
    return judged.excused, latency


def tone_item(server, samples, label, from_ns, to_ns, want_ms, length_ms=3.0):
    """The one sound the program plays for `want_ms` between `from_ns` and
    `to_ns` (a beep: it plays a count of samples), as an item for
    tone_bursts' `others`: wrong when missing, in pieces, or off by more
    than `length_ms`; a stall at least half as long as the error excuses it,
    none a missing one."""
    at = server.sample_time_ns(window_s=0.5)
    found = [b for b in pulse.bursts(samples) if from_ns <= at(b[0]) and at(b[1]) <= to_ns]
    if not found:
        return (label, from_ns, to_ns, "no tone for %d ms" % want_ms, float("inf"))
    start, end = at(found[0][0]), at(found[-1][1])
    got = sum(b - a for a, b in found) * 1000 / pulse.RATE
    problem, needs = None, abs(got - want_ms) - length_ms
    if needs > 0:
        problem = "%.1f ms of tone for %d" % (got, want_ms)
    elif len(found) > 1:
        needs = (end - start) / 1e6 - got
        problem = "in %d pieces with %.1f ms of silence between them" % (len(found), needs)
    print("%s: %.1f ms of tone for %d" % (label, got, want_ms))
    return (label, start, end, problem, needs / 2)


def decoded_text(probe, decoded, text, spans, u, latency, disturbed):
    """The characters the decoder read from the recording against `text`:
    each character it misread, left out or added is wrong. What the decoder
    hears is judged by tone_bursts; a character is excused only where a
    stall disturbed the tone (one of `disturbed`, its excused items) within
    3 U of the stretch from the character's first key-down to its tone's
    end, as the decoder weighs the gaps around a character and tracks the
    speed. Where the tone came out as written, a misread is never the
    machine's. Returns the number of excused items."""
    judged = Judgement(probe, "decoded characters", 3 * u)
    # The tone's stretch of each character of `text` (spaces: the word gap).
    stretch, k = [], 0
    for c in text:
        if c == " ":
            stretch.append((spans[k - 1][1], spans[k][0]))
            continue
        n = len(mt.CODE[c])
        stretch.append((spans[k][0], spans[k + n - 1][1]))
        k += n
    # Up to its tone's end (each key-down's latency to its tone).
    ends = {b: b + late for (_, b), late in zip(spans, latency) if late is not None}
    stretch = [(a, ends.get(b, b)) for a, b in stretch]
    wrong = {}
    matcher = difflib.SequenceMatcher(None, text, decoded, autojunk=False)
    for op, i1, i2, j1, j2 in matcher.get_opcodes():
        if op == "equal":
            continue
        got = decoded[j1:j2]
        if i1 == i2:  # read where nothing was sent: the gap before text[i1]
            a = stretch[i1 - 1][1] if i1 else stretch[0][0]
            b = stretch[i1][0] if i1 < len(text) else stretch[-1][1]
            judged.add("%r added before index %d" % (got, i1), a, b, "read where nothing was")
        for i in range(i1, i2):
            wrong[i] = "read as %r (with its neighbours %r)" % (got, text[i1:i2])
    for i, c in enumerate(text):
        judged.add("%r at %d" % (c, i), *stretch[i], wrong.get(i))
    print("decoded %r for %r" % (decoded, text))
    return judged.verdict(causes=disturbed)
