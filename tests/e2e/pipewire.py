# SPDX-License-Identifier: GPL-3.0-or-later
"""A private PipeWire for one test, with its PulseAudio replacement, as a
current desktop runs them: a session bus of its own (dbus-daemon), pipewire,
the wireplumber session manager and pipewire-pulse, all in the session's own
runtime directory and stopped by their PIDs with it, configured as PipeWire
configures itself in a virtual machine.

The program talks to pipewire-pulse as to any PulseAudio. The side tone is
recorded as from the PulseAudio of pulse.py: a pipe sink (which pipewire-pulse
provides as a module) writes the mixed output into a FIFO that the same reader
drains. Unlike PulseAudio's, this sink sleeps while no stream plays and so
writes nothing then: the recording holds what the streams played, without the
silence between them, and its samples can be laid against the clock only
locally, by the reads around them.
"""

import os
import subprocess

import pulse
from conditions import check, wait_for


class PipeWireServer(pulse.PulseServer):
    def __init__(self, session):  # pylint: disable=super-init-not-called
        self.dir = os.path.join(session.home, "runtime")
        os.makedirs(self.dir, mode=0o700)
        os.chmod(self.dir, 0o700)
        session.env["XDG_RUNTIME_DIR"] = self.dir
        session.env.pop("PULSE_SERVER", None)  # found in the runtime directory
        session.env["DBUS_SESSION_BUS_ADDRESS"] = self._start_bus(session)
        self._configure_as_in_a_vm(session)
        self.env = dict(session.env)
        self._record(session)

        session._spawn("pipewire", ["pipewire"], "pipewire.log")
        wait_for(lambda: os.path.exists(os.path.join(self.dir, "pipewire-0")),
                 "pipewire's socket")
        session._spawn("wireplumber", ["wireplumber"], "wireplumber.log")
        session._spawn("pipewire-pulse", ["pipewire-pulse"], "pipewire-pulse.log")
        wait_for(lambda: self._pactl("info").returncode == 0, "pipewire-pulse to answer")
        quantum = subprocess.run(["pw-metadata", "-n", "settings", "0", "clock.min-quantum"],
                                 env=self.env, capture_output=True, timeout=5)
        check(b"value:'1024'" in quantum.stdout,
              "pipewire did not take the drop-in's quantum: %r" % quantum.stdout)
        loaded = self._pactl("load-module", "module-pipe-sink", "sink_name=cw",
                             "file=" + self.fifo, "format=s16le", "rate=%d" % pulse.RATE,
                             "channels=1")
        check(loaded.returncode == 0, "module-pipe-sink: %s" % loaded.stderr.decode())
        # pipewire-pulse answers "Not supported" to a new default until
        # wireplumber has made its "default" metadata: that is the session
        # manager still starting, so the setting waits for it.
        wait_for(lambda: self._pactl("set-default-sink", "cw").returncode == 0,
                 "wireplumber to take a default sink (pactl set-default-sink cw)")
        # wireplumber applies the default a moment later: a stream started
        # before that would go to its null sink.
        wait_for(lambda: b"Default Sink: cw\n" in self._pactl("info").stdout,
                 "the pipe sink to be the default")

    @staticmethod
    def _configure_as_in_a_vm(session):
        """PipeWire's own "vm.overrides", which it applies only where it
        recognises the hypervisor, and it does not recognise this one: a
        graph quantum and a PulseAudio quantum of at least 1024 samples
        (21 ms). Below that, a virtual CPU's stall of a few milliseconds makes
        the graph miss a cycle, which plays a quantum of silence in place of
        the tone's samples."""
        config = os.path.join(session.home, ".config", "pipewire")
        for name, section, line in (
                ("pipewire", "context.properties", "default.clock.min-quantum = 1024"),
                ("pipewire-pulse", "pulse.properties", "pulse.min.quantum = 1024/48000")):
            drop_ins = os.path.join(config, name + ".conf.d")
            os.makedirs(drop_ins, exist_ok=True)
            with open(os.path.join(drop_ins, "vm.conf"), "w") as out:
                out.write("%s = {\n    %s\n}\n" % (section, line))

    def _start_bus(self, session):
        """A session bus in the runtime directory; returns its address."""
        read_fd, write_fd = os.pipe()
        try:
            session._spawn("dbus-daemon", [
                "dbus-daemon", "--session", "--nofork", "--nopidfile",
                "--address=unix:path=" + os.path.join(self.dir, "bus"),
                "--print-address=%d" % write_fd], "dbus.log", pass_fds=(write_fd,))
        finally:
            os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            address = pipe.readline().strip()  # written once it listens
        check(address.startswith("unix:"), "dbus-daemon did not report its address")
        return address

    def sample_time_ns(self, window_s=None):
        """Only local times (`window_s`): the sink writes nothing while idle,
        so one origin does not hold for the whole recording; while a stream
        plays (silence between tones too) it writes in real time, and the
        reads near a sample give its time."""
        check(window_s is not None, "this sink writes nothing while idle: no clock to lay on")
        return super().sample_time_ns(window_s)


def wait_tone_over(server, count):
    """Until the recording holds `count` ended tone bursts; returns the samples
    and a copy of the recording with half a second of silence appended, for
    the decoder (which needs some after the last character)."""
    def over():
        samples = server.snapshot()
        return samples if len(pulse.bursts(samples, ended_only=True)) >= count else None

    samples = wait_for(over, "%d ended tone bursts" % count)
    padded = server.recording[:-len(".raw")] + "-padded.raw"
    with open(padded, "wb") as f:
        f.write(samples.tobytes() + bytes(pulse.RATE))  # 0.5 s of 16-bit zeros
    return samples, padded
