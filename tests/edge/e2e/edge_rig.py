# The real parts of an edge node test: a mosquitto on a free loopback port, simulators on ptys and
# loopback TCP, the zelk-edge program and the independent Sparkplug decoder, with waits on what
# the decoder wrote (conditions with generous limits, never a fixed pause).
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.request

BIN = os.environ.get("ZELK_BIN_DIR", "")
DECODER = os.environ.get("ZELK_EDGE_DECODER", "")
LIMIT_S = 20.0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, predicate, limit=LIMIT_S, step=0.05):
    """Polls predicate() until it gives a true value; fails with `what` after `limit` seconds."""
    end = time.monotonic() + limit
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(step)


class Process:
    def __init__(self, args, log_path, **kw):
        self.log_path = log_path
        self.log = open(log_path, "wb")
        self.proc = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT, **kw)

    def text(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def send(self, sig):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)

    def stop(self, sig=signal.SIGTERM, limit=10):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(limit)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc.stdin:
            self.proc.stdin.close()
        self.log.close()
        return self.proc.returncode


class Rig:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="zelk-edge-test-")
        self.processes = []
        self.broker = None
        self.broker_port = free_port()
        self.decoder = None
        self.edge = None
        self.decoded_path = os.path.join(self.dir, "decoded.jsonl")

    def path(self, name):
        return os.path.join(self.dir, name)

    def env(self):
        # Names of the library's mutexes and shared section of the test's own: their users'
        # files (outside /dev/shm) are then apart from every other program on the machine.
        return dict(os.environ, ZELK_IPC_NAMESPACE="edge-e2e-" + os.path.basename(self.dir))

    def start(self, name, args, **kw):
        p = Process(args, self.path(name + ".log"), env=self.env(), **kw)
        self.processes.append(p)
        return p

    # ---- the broker and the decoder

    def start_broker(self):
        conf = self.path("mosquitto.conf")
        with open(conf, "w") as f:
            f.write("listener %d 127.0.0.1\nallow_anonymous true\npersistence false\n" % self.broker_port)
        self.broker = self.start("mosquitto", ["mosquitto", "-c", conf])
        wait_for("the broker to listen", lambda: self._connects(self.broker_port))

    def stop_broker(self, sig=signal.SIGTERM):
        self.broker.stop(sig)
        self.processes.remove(self.broker)

    def _connects(self, port):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            return False

    def start_decoder(self, host_id=None):
        self.decoder = self.start("decoder", ["node", os.path.join(DECODER, "decoder.js"), "--url",
                                              "mqtt://127.0.0.1:%d" % self.broker_port,
                                              "--out", self.decoded_path] +
                                  (["--host-id", host_id] if host_id else []))
        wait_for("the decoder to subscribe", lambda: any(m.get("type") == "ready" for m in self.decoded()))

    def decoded(self):
        try:
            with open(self.decoded_path) as f:
                text = f.read()
        except FileNotFoundError:
            return []
        # A line the decoder is still writing (long payloads go out in parts) is read next time.
        return [json.loads(line) for line in text.split("\n")[:-1] if line.strip()]

    def messages(self, kind, device=None, after=0):
        """The decoded messages of a kind (NBIRTH, DDATA, ...) from index `after` on."""
        return [m for m in self.decoded()[after:]
                if m.get("kind") == kind and (device is None or m.get("device") == device)]

    def wait_message(self, kind, device=None, after=0, where=lambda m: True, limit=LIMIT_S):
        return wait_for("%s%s" % (kind, " of " + device if device else ""),
                        lambda: next((m for m in self.messages(kind, device, after) if where(m)), None),
                        limit)

    def mark(self):
        return len(self.decoded())

    def command(self, topic, *metrics):
        subprocess.run(["node", os.path.join(DECODER, "command.js"), "--url",
                        "mqtt://127.0.0.1:%d" % self.broker_port, "--topic", topic] +
                       [a for m in metrics for a in ("--metric", m)], check=True, timeout=30)

    def host_state(self, host, online):
        subprocess.run(["node", os.path.join(DECODER, "command.js"), "--url",
                        "mqtt://127.0.0.1:%d" % self.broker_port, "--topic", "spBv1.0/STATE/" + host,
                        "--state", '{"online": %s, "timestamp": %d}' % ("true" if online else "false",
                                                                         int(time.time() * 1000))],
                       check=True, timeout=30)

    # ---- simulators

    def start_tcp_sim(self, name, args):
        port = free_port()
        p = self.start(name, [os.path.join(BIN, "zelk-rtu-sim"), "--tcp", "127.0.0.1:%d" % port] + args)
        wait_for("the simulator to listen", lambda: self._connects(port))
        p.endpoint = "127.0.0.1:%d" % port
        return p

    def start_pty_sim(self, name, args, **kw):
        p = self.start(name, [os.path.join(BIN, "zelk-rtu-sim"), "--pty"] + args, **kw)

        def device():
            for line in p.text().splitlines():
                if line.startswith("pty: "):
                    return line[5:].strip()
            return None
        p.device = wait_for("the simulator's pty", device)
        return p

    def control(self, sim, *commands):
        """Commands on the control channel of a simulator started with --control and stdin=PIPE,
        each waited for until its `control: ok`."""
        log = LogTail(sim.log_path)
        for command in commands:
            sim.proc.stdin.write(command.encode() + b"\n")
        sim.proc.stdin.flush()
        done = []

        def answered():
            for line in log.lines():
                if line.startswith("control: "):
                    if line != "control: ok":
                        raise AssertionError("%s: %s" % (commands[len(done)], line))
                    done.append(line)
            return len(done) == len(commands)
        wait_for("the simulator's control answers", answered)

    def orvan(self, *args):
        out = subprocess.run([os.path.join(BIN, "orvan")] + list(args), capture_output=True,
                             text=True, timeout=30, env=self.env())
        if out.returncode != 0:
            raise AssertionError("orvan %s: %s%s" % (" ".join(args), out.stdout, out.stderr))
        return out.stdout

    # ---- the node

    def write_config(self, text, name="edge.toml"):
        path = self.path(name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def node_config(self, lines, stations, extra=""):
        metrics_port = free_port()
        self.metrics_port = metrics_port
        return ('[node]\ngroup = "test"\nname = "edge1"\nstate_dir = "%s"\n'
                '[mqtt]\nurl = "tcp://127.0.0.1:%d"\nkeepalive_s = 5\n%s'
                '[metrics]\nlisten = "127.0.0.1:%d"\n%s\n%s\n' %
                (self.path("state"), self.broker_port, extra, metrics_port, lines, stations))

    def start_edge(self, config_text):
        path = self.write_config(config_text)
        self.edge = self.start("edge", [os.path.join(BIN, "zelk-edge"), "--config", path])
        return self.edge

    def metrics(self):
        with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % self.metrics_port, timeout=5) as r:
            return r.read().decode()

    def metric(self, name, **labels):
        want = ",".join('%s="%s"' % kv for kv in sorted(labels.items()))
        for line in self.metrics().splitlines():
            if line.startswith("#"):
                continue
            key, _, value = line.rpartition(" ")
            if key.split("{")[0] != name:
                continue
            got = key[len(name) + 1:-1] if "{" in key else ""
            if all(part in got.split(",") for part in want.split(",") if part):
                return float(value)
        raise AssertionError("no metric %s %s" % (name, want))

    def close(self):
        for p in reversed(self.processes):
            if p.proc.poll() is None:
                p.send(signal.SIGCONT)
            p.stop()
        # ZELK_EDGE_KEEP=1 keeps the logs, the configuration and what the decoder wrote.
        if not os.environ.get("ZELK_EDGE_KEEP"):
            shutil.rmtree(self.dir, ignore_errors=True)


class LogTail:
    """What is written to a file from now on, line by line (a simulator's log: with --log-frames a
    line per frame; the decoder's output: a line per message)."""

    def __init__(self, path):
        self.path = path
        self.offset = os.path.getsize(path) if os.path.exists(path) else 0
        self.rest = b""

    def lines(self):
        if not os.path.exists(self.path):
            return []
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        self.offset += len(data)
        *whole, self.rest = (self.rest + data).split(b"\n")
        return [line.decode(errors="replace") for line in whole]

    def frames(self):
        """(direction, bytes) of each frame line: rx a request, tx an answer."""
        out = []
        for line in self.lines():
            parts = line.split(" ")
            if len(parts) > 4 and parts[1] in ("rx", "tx"):
                try:
                    out.append((parts[1], bytes(int(b, 16) for b in parts[4:])))
                except ValueError:
                    pass  # not a frame line (a dropped frame's reason, or a line cut at the offset)
        return out


def tag(name, address, kind, extra=""):
    return '  [[station.tag]]\n  name = "%s"\n  address = %d\n  kind = "%s"\n%s' % (name, address, kind, extra)


def station(name, line, address, tags, poll_ms=100, offline_after=2, reprobe_max_s=2):
    return ('[[station]]\nname = "%s"\nline = "%s"\naddress = %d\npoll_ms = %d\n'
            'offline_after = %d\nreprobe_max_s = %d\n%s' %
            (name, line, address, poll_ms, offline_after, reprobe_max_s, "".join(tags)))


def metric_by_alias(message, alias):
    return next(m for m in message["payload"]["metrics"] if m.get("alias") == alias)


def metric_by_name(message, name):
    return next(m for m in message["payload"]["metrics"] if m.get("name") == name)
