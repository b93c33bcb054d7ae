#!/usr/bin/env python3
# zelk-iohost --transfer and Ctrl-C / SIGTERM, as a user meets them: the RTU simulator on a pty
# with a history to upload, the stand-in started on it, signals sent while the upload runs; and
# the transfer's progress line, drawn on a terminal only, kept off by --quiet. Each wait is for a
# line or for the program's end, with a generous bound; none waits for time to pass.
#
#   transfer_interrupt_check.py ZELK_RTU_SIM ZELK_IOHOST CONFIG
import os
import pty
import queue
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time

LIMIT = 60.0  # seconds: a safety net, never reached when the programs behave
OLD = b"an older complete upload\r\n"


class Program:
    """A child process whose stdout and stderr lines are collected as they come."""

    def __init__(self, args, cwd):
        self.proc = subprocess.Popen(args, cwd=cwd, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.seen = []
        for stream, name in ((self.proc.stdout, "out"), (self.proc.stderr, "err")):
            threading.Thread(target=self._read, args=(stream, name), daemon=True).start()

    def _read(self, stream, name):
        for line in stream:
            self.lines.put((name, line.rstrip("\n")))

    def wait_line(self, predicate, what):
        deadline = time.monotonic() + LIMIT
        for seen in self.seen:
            if predicate(*seen):
                return seen[1]
        while time.monotonic() < deadline:
            try:
                item = self.lines.get(timeout=deadline - time.monotonic())
            except queue.Empty:
                break
            self.seen.append(item)
            if predicate(*item):
                return item[1]
        raise AssertionError("no line: " + what + "\nseen:\n" +
                             "\n".join(n + ": " + l for n, l in self.seen))

    def drain(self):
        while True:
            try:
                self.seen.append(self.lines.get_nowait())
            except queue.Empty:
                return [l for _, l in self.seen]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def run_case(sim, iohost, config, signals, expect_status, expect_kept):
    work = tempfile.mkdtemp(prefix="iohost-interrupt-")
    upload = os.path.join(work, "Zelk_ChrDG.txt")
    with open(upload, "wb") as f:
        f.write(OLD)
    rtu = Program([sim, "--pty", "--log-frames", "--config", config], work)
    host = None
    try:
        pty = rtu.wait_line(lambda n, l: l.startswith("pty: "), "the simulator's pty")[5:]
        host = Program([iohost, "--port", pty, "--transfer", "history", "--table", "1",
                        "--bin", work], work)
        # The upload is under way: the RTU has answered a few of its requests.
        answers = [0]

        def third_answer(name, line):
            answers[0] += " tx " in line  # after the time stamp
            return answers[0] >= 3
        try:
            rtu.wait_line(third_answer, "three answers of the RTU")
        except AssertionError as e:
            raise AssertionError(str(e) + "\nthe stand-in:\n" + "\n".join(host.drain()))
        for n, sig in enumerate(signals):
            host.proc.send_signal(sig)
            if sig == signal.SIGINT and n == 0:
                host.wait_line(lambda s, l: s == "err" and "finishing the transfer" in l,
                               "the first Ctrl-C's notice")
        started = time.monotonic()
        status = host.proc.wait(timeout=LIMIT)
        took = time.monotonic() - started
        out = host.drain()
        with open(upload, "rb") as f:
            now = f.read()
        text = "\n".join(out)
        assert status == expect_status, "status %d, expected %d\n%s" % (status, expect_status, text)
        if expect_kept:
            assert now == OLD, "the previous upload file changed:\n%r\n%s" % (now[:200], text)
            assert "previous upload file is left as it was" in text, text
            assert not any(l.startswith("transfer history") for l in out), text
            # Promptly: the transfer had most of its exchanges still to make (seconds of them).
            assert took < 2.0, "took %.1f s to end\n%s" % (took, text)
            leftovers = [n for n in os.listdir(work) if n != "Zelk_ChrDG.txt"]
            # The simulator still runs and is none the worse for the closed line.
            assert rtu.proc.poll() is None, "the simulator ended"
        else:
            assert now != OLD and now.count(b"\r\n") > 1, "no new upload:\n%s" % text
            assert any(l.startswith("transfer history table 1 station 1: ") and
                       l.endswith(" lines") for l in out), text
            # Stderr is a pipe here: the progress line, made for a terminal, stays out of it.
            assert "[ZELKBG]" not in text, text
            leftovers = []
        print("ok: signals %s -> status %d in %.2f s%s" %
              ([signal.Signals(s).name for s in signals], status, took,
               ", left beside it: %s" % leftovers if leftovers else ""))
    finally:
        if host:
            host.stop()
        rtu.stop()


def progress_on_terminal(sim, iohost, config, quiet):
    """A whole transfer with stderr on a terminal: the progress line is drawn unless --quiet."""
    work = tempfile.mkdtemp(prefix="iohost-progress-")
    rtu = Program([sim, "--pty", "--config", config], work)
    master, slave = pty.openpty()
    try:
        line = rtu.wait_line(lambda n, l: l.startswith("pty: "), "the simulator's pty")[5:]
        args = [iohost, "--port", line, "--transfer", "history", "--bin", work]
        proc = subprocess.Popen(args + (["--quiet"] if quiet else []), cwd=work,
                                stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        slave = -1
        shown = b""
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], deadline - time.monotonic())
            if not ready:
                break
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the terminal's other side closed: the program ended
                break
            if not chunk:
                break
            shown += chunk
        status = proc.wait(timeout=LIMIT)
        assert status == 0, "status %d\n%r" % (status, shown)
        drawn = b"[ZELKBG] history:" in shown
        assert drawn != quiet, "progress line %s with%s --quiet:\n%r" % (
            "drawn" if drawn else "missing", "" if quiet else "out", shown[-300:])
        print("ok: progress line on a terminal %s" % ("kept off by --quiet" if quiet else "drawn"))
    finally:
        if slave >= 0:
            os.close(slave)
        os.close(master)
        rtu.stop()


def main():
    # The programs' named mutexes and shared sections of their own, apart from any other run's.
    os.environ["ZELK_IPC_NAMESPACE"] = "transfer-interrupt-%d" % os.getpid()
    sim, iohost, config = (os.path.abspath(a) for a in sys.argv[1:4])
    # A second Ctrl-C, and SIGTERM alone, end the program at once and keep the older file.
    run_case(sim, iohost, config, [signal.SIGINT, signal.SIGINT], 130, True)
    run_case(sim, iohost, config, [signal.SIGTERM], 143, True)
    # One Ctrl-C lets the transfer finish: the new file replaces the older one.
    run_case(sim, iohost, config, [signal.SIGINT], 0, False)
    # The transfer's progress line goes to a terminal only, and --quiet keeps it off that too.
    progress_on_terminal(sim, iohost, config, quiet=False)
    progress_on_terminal(sim, iohost, config, quiet=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
