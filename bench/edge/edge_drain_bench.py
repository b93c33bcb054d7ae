#!/usr/bin/env python3
# The drain of the edge node's outbox after a broker outage, with the real parts: zelk-rtu-sim
# processes on loopback Modbus/TCP (one line each, several stations each), zelk-edge with history
# on every station, a mosquitto and the independent decoder acting as primary host.
#
# The stations record in their analog chronology while the broker is away; the node downloads
# the records into its outbox. Then the broker comes back and the bench measures the drain: the
# time until the outbox is empty and until the host holds every record, records per second, the
# node's CPU during the drain, the outbox's size at its peak, and how long a live value takes to
# reach the host meanwhile. The host's set of historical records is checked against the records
# the stations wrote (lost, duplicates).
import argparse
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "edge", "e2e"))
from edge_rig import BIN, Rig, free_port, station, tag, wait_for  # noqa: E402

LEVEL, LIVE = 0x100, 0x200  # the recorded measurement (a tag's address), the live value's register
RECORD_BYTES = 10  # an analog chronology record of device type 257
RING_BOTTOM, RING_TOP = 0x1000, 0xF000


def parse():
    p = argparse.ArgumentParser(
        description="The edge node's outbox drained after a broker outage: 256 stations (zelk-rtu-sim) "
                    "recording while the broker is away, zelk-edge with history on every station, mosquitto, "
                    "and the npm decoder as primary host checking every record. Prints the drain time, "
                    "records/s, the node's CPU, the outbox's peak size and live values' latency meanwhile.",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="""examples (from the repository's top, after a native build and npm ci in tests/edge/decoder):
  ZELK_BIN_DIR=build/native/bin ZELK_EDGE_DECODER=$PWD/tests/edge/decoder \\
    python3 bench/edge/edge_drain_bench.py            # 256 stations, a real 10-minute outage
  ... edge_drain_bench.py --preloaded                                  # the same backlog in about a minute
  ... edge_drain_bench.py --stations 4 --lines 1 --preloaded --outage-s 4200

--preloaded: the simulators start with the records of the outage already written (their times
spread over the outage_s before the start) and the node starts with the broker away: the outbox
then holds the same backlog as after a real outage, without waiting for it. Without it the
broker is stopped for outage_s of real time while the stations record (the bench writes their
records through the simulators' control channel, at the rate) and the node downloads every
history_every_s.""")
    p.add_argument("--stations", type=int, default=256, help="stations (default 256)")
    p.add_argument("--lines", type=int, default=16,
                   help="Modbus/TCP lines, one simulator each, the stations spread over them (default 16)")
    p.add_argument("--outage-s", type=int, default=600, help="the broker's outage in seconds (default 600)")
    p.add_argument("--record-every-s", type=int, default=1,
                   help="each station writes one record to its analog chronology every this many seconds "
                        "(default 1: a busy RTU logging a few measurements on change)")
    p.add_argument("--history-every-s", type=int, default=60, help="the node's history_every_s (default 60)")
    p.add_argument("--poll-ms", type=int, default=1000, help="the stations' poll_ms (default 1000)")
    p.add_argument("--live-every-s", type=float, default=0.25,
                   help="a live value is written on one station this often during the drain (default 0.25)")
    p.add_argument("--drain-limit-s", type=float, default=3600,
                   help="stop waiting for an empty outbox after this long and report the rate so far (default 3600)")
    p.add_argument("--preloaded", action="store_true", help="the outage's records already in the simulators")
    p.add_argument("--version", action="version", version="edge_drain_bench 1")
    a = p.parse_args()
    if a.stations < 1 or a.lines < 1 or a.lines > a.stations or a.stations > 247 * a.lines:
        p.error("--stations must be at least --lines, and at most 247 per line")
    if a.outage_s < 1 or a.record_every_s < 1 or a.history_every_s < 1:
        p.error("--outage-s, --record-every-s and --history-every-s are whole seconds, at least 1")
    if a.outage_s // a.record_every_s * RECORD_BYTES > (RING_TOP - RING_BOTTOM) * 9 // 10:
        p.error("%d records per station do not fit in the simulated ring (at most %d)" %
                (a.outage_s // a.record_every_s, (RING_TOP - RING_BOTTOM) * 9 // 10 // RECORD_BYTES))
    if not BIN or not os.environ.get("ZELK_EDGE_DECODER"):
        p.error("set ZELK_BIN_DIR (the built programs) and ZELK_EDGE_DECODER (tests/edge/decoder)")
    return a


def proc_cpu_s(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def dir_bytes(path):
    total = 0
    for name in os.listdir(path) if os.path.isdir(path) else []:
        if name.startswith("outbox.db"):
            total += os.path.getsize(os.path.join(path, name))
    return total


class Host:
    """What the decoder wrote, read on as it grows: the historical records and the live values."""

    def __init__(self, path):
        self.path, self.offset, self.rest = path, 0, b""
        self.aliases = {}  # (device, alias) -> name
        self.records = []  # (device, time s, value, key, receipt ms)
        self.live = {}  # value -> (receipt ms, metric timestamp ms)
        self.births = 0
        self.nbirth_ms = None
        self.messages_historical = 0

    def read(self):
        import json
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except FileNotFoundError:
            return
        self.offset += len(data)
        lines = (self.rest + data).split(b"\n")
        self.rest = lines.pop()
        for line in lines:
            if line.strip():
                self.take(json.loads(line))

    def take(self, m):
        kind, device = m.get("kind"), m.get("device")
        if kind == "NBIRTH" and self.nbirth_ms is None:
            self.nbirth_ms = m["time"]
        if kind == "DBIRTH":
            self.births += 1
            for metric in m["payload"]["metrics"]:
                self.aliases[(device, metric["alias"])] = metric["name"]
        if kind != "DDATA":
            return
        if any(metric.get("isHistorical") for metric in m["payload"]["metrics"]):
            self.messages_historical += 1
        for metric in m["payload"]["metrics"]:
            name = metric.get("name") or self.aliases.get((device, metric.get("alias")))
            if metric.get("isHistorical"):
                self.records.append((device, metric["timestamp"] // 1000, metric["value"],
                                     metric["properties"]["key"]["value"], m["time"]))
            elif name == "live" and metric.get("value") is not None:
                self.live.setdefault(metric["value"], (m["time"], metric["timestamp"]))


class Bench:
    def __init__(self, a):
        self.a = a
        self.rig = Rig()
        self.host = Host(self.rig.decoded_path)
        self.expected = set()  # (device, time, value)
        self.sims = []  # (process, [station addresses])
        self.next_value = {}  # device -> the next recorded value

    # ---- the parts

    def start_broker(self):
        # No bound on what waits for the host: mosquitto's default (1000 messages per client)
        # would drop records for a host that falls behind during a drain.
        conf = self.rig.path("mosquitto.conf")
        with open(conf, "w") as f:
            f.write("listener %d 127.0.0.1\nallow_anonymous true\npersistence false\n"
                    "max_queued_messages 0\n" % self.rig.broker_port)
        self.rig.broker = self.rig.start("mosquitto", ["mosquitto", "-c", conf])
        wait_for("the broker to listen", lambda: self.rig._connects(self.rig.broker_port))

    def device(self, line, address):
        return "l%02d_s%03d" % (line, address)

    def per_line(self):
        a = self.a
        out = []
        for line in range(a.lines):
            n = a.stations // a.lines + (1 if line < a.stations % a.lines else 0)
            out.append(list(range(1, n + 1)))
        return out

    def sim_config(self, line, addresses, start):
        count = self.a.outage_s // self.a.record_every_s if self.a.preloaded else 0
        text = ""
        for s in addresses:
            d = self.device(line, s)
            value = 1000 * s
            records = ""
            if count:
                records = "records = count=%d start=%d period=%d address=0x%X value=%d value_step=1\n" % (
                    count, start, self.a.record_every_s, LEVEL, value)
                for i in range(count):
                    self.expected.add((d, start + i * self.a.record_every_s, value + i))
            self.next_value[d] = value + count
            text += ("[logon %d]\ndevice_type = 257\n\n"
                     "[chronology %d]\ntable = digital\ndevice_type = 257\nbottom = 0x0100\ntop = 0x0F00\n\n"
                     "[chronology %d]\ntable = analog\ndevice_type = 257\nbottom = 0x%04X\ntop = 0x%04X\n%s\n" %
                     (s, s, s, RING_BOTTOM, RING_TOP, records))
        return text

    def start_sims(self):
        start = int(time.time()) - self.a.outage_s
        lines = ""
        for line, addresses in enumerate(self.per_line()):
            path = self.rig.path("rtu%02d.conf" % line)
            with open(path, "w") as f:
                f.write(self.sim_config(line, addresses, start))
            port = free_port()
            args = [os.path.join(BIN, "zelk-rtu-sim"), "--tcp", "127.0.0.1:%d" % port, "--control",
                    "--config", path]
            for s in addresses:
                args += ["--station", str(s)]
            p = self.rig.start("sim%02d" % line, args, stdin=subprocess.PIPE)
            wait_for("simulator %d to listen" % line, lambda: self.rig._connects(port), limit=60)
            p.endpoint = "127.0.0.1:%d" % port
            self.sims.append((p, addresses))
            lines += '[[line]]\nname = "lan%02d"\ntcp = "%s"\nretries = 1\n' % (line, p.endpoint)
        return lines

    def control(self, line, command):
        p = self.sims[line][0]
        p.proc.stdin.write((command + "\n").encode())
        p.proc.stdin.flush()

    def node_config(self, lines):
        stations = ""
        for line, addresses in enumerate(self.per_line()):
            for s in addresses:
                st = station(self.device(line, s), "lan%02d" % line, s,
                             [tag("level", LEVEL, "word"), tag("live", LIVE, "word")],
                             poll_ms=self.a.poll_ms, offline_after=3, reprobe_max_s=5)
                stations += st.replace("poll_ms", "history = true\nhistory_every_s = %d\nhistory_tables = 2\npoll_ms"
                                       % self.a.history_every_s, 1)
        return self.rig.node_config(lines, stations, extra='primary_host = "host1"\n')

    def metric(self, name):
        return self.rig.metric(name)

    # ---- the outage

    def record_for(self, seconds):
        """Every station writes its records for `seconds` of real time (the control channel)."""
        every = self.a.record_every_s
        t0 = int(time.time())
        done = 0  # seconds of records written
        peak = 0
        while done < seconds:
            now = int(time.time())
            upto = min(seconds, now - t0 + 1)
            for tick in range(done, upto):
                if tick % every:
                    continue
                t = t0 + tick
                for line, (p, addresses) in enumerate(self.sims):
                    for s in addresses:
                        d = self.device(line, s)
                        v = self.next_value[d]
                        self.next_value[d] = v + 1
                        self.control(line, "chronology %d analog count=1 start=%d address=0x%X value=%d" %
                                     (s, t, LEVEL, v))
                        self.expected.add((d, t, v))
            done = upto
            peak = max(peak, self.metric("zelk_edge_outbox_bytes"))
            # Paced by the calendar second the records carry, not a synchronisation.
            time.sleep(max(0.0, t0 + done - time.time()))
        return peak

    def run(self):
        a, rig = self.a, self.rig
        self.start_broker()
        rig.start_decoder(host_id="host1")
        lines = self.start_sims()
        total_preloaded = len(self.expected)
        if a.preloaded:
            # The broker is away from the start: the node's first downloads fill the outbox.
            rig.stop_broker()
            edge = rig.start_edge(self.node_config(lines))
            wait_for("the metrics endpoint", lambda: rig._connects(rig.metrics_port), limit=30)
            t_fill = time.monotonic()
            wait_for("the backlog in the outbox (%d records)" % total_preloaded,
                     lambda: self.metric("zelk_edge_outbox_records") >= total_preloaded, limit=1200, step=0.5)
            fill_s = time.monotonic() - t_fill
            peak = self.metric("zelk_edge_outbox_bytes")
        else:
            edge = rig.start_edge(self.node_config(lines))
            wait_for("every station's birth", lambda: (self.host.read(), self.host.births >= a.stations)[1],
                     limit=300, step=0.5)
            rig.stop_broker()
            t_fill = time.monotonic()
            peak = self.record_for(a.outage_s)
            total = len(self.expected)
            # The records of the outage's last seconds come with the next download.
            wait_for("the backlog in the outbox (%d records)" % total,
                     lambda: self.metric("zelk_edge_outbox_records") >= total, limit=a.history_every_s + 600,
                     step=0.5)
            fill_s = time.monotonic() - t_fill
            peak = max(peak, self.metric("zelk_edge_outbox_bytes"))
        total = len(self.expected)
        backlog = self.metric("zelk_edge_outbox_records")
        disk = dir_bytes(rig.path("state"))
        self.host.read()
        before_records = len(self.host.records)

        # The broker back: the drain.
        pid = edge.proc.pid
        cpu0, t_back, cal_back = proc_cpu_s(pid), time.monotonic(), time.time() * 1000
        self.start_broker()
        wait_for("the node's connection", lambda: self.metric("zelk_edge_broker_connected") == 1, limit=60, step=0.05)
        t_conn = time.monotonic()
        cpu_conn = proc_cpu_s(pid)
        writes = []  # (value, write calendar ms)
        value = 1
        next_write = time.monotonic()
        station_cycle = [(line, s) for line, (_, addresses) in enumerate(self.sims) for s in addresses]
        t_empty = None
        while True:
            now = time.monotonic()
            if now >= next_write:
                line, s = station_cycle[value % len(station_cycle)]
                self.control(line, "register %d:0x%X=%d" % (s, LIVE, value))
                writes.append((value, time.time() * 1000))
                value += 1
                next_write = now + a.live_every_s
            left = self.metric("zelk_edge_outbox_records")
            if left == 0 or now - t_conn > a.drain_limit_s:
                t_empty = time.monotonic()
                break
            time.sleep(0.05)  # the metrics' sampling period, not a synchronisation
        cpu_empty = proc_cpu_s(pid)
        self.host.read()
        if left:
            drained = backlog - left
            print("edge node drain: the outbox still held %d of %d records %.1f s after the connection: "
                  "%.0f records/s, node CPU %.2f core (%.1f us per record drained); %d records at the host" %
                  (left, backlog, t_empty - t_conn, drained / (t_empty - t_conn),
                   (cpu_empty - cpu_conn) / (t_empty - t_conn), (cpu_empty - cpu_conn) * 1e6 / max(1, drained),
                   len(self.host.records)))
            return
        try:
            wait_for("every record at the host",
                     lambda: (self.host.read(), len({r[3] for r in self.host.records}) >= total)[1],
                     limit=300, step=0.2)
            wait_for("the last live value", lambda: (self.host.read(), writes[-1][0] in self.host.live)[1],
                     limit=30)
        except AssertionError as e:
            print("  (%s: the figures below count what arrived)" % e)
        self.report(total, backlog, peak, disk, fill_s, before_records, cal_back, t_back, t_conn, t_empty,
                    cpu0, cpu_conn, cpu_empty, writes)

    def report(self, total, backlog, peak, disk, fill_s, before_records, cal_back, t_back, t_conn, t_empty,
               cpu0, cpu_conn, cpu_empty, writes):
        a, host = self.a, self.host
        got = {(d, t, v) for d, t, v, _, _ in host.records}
        keys = {}
        for d, t, v, k, _ in host.records:
            keys.setdefault(k, set()).add((d, t, v))
        lost = len(self.expected - got)
        extra = len(got - self.expected)
        duplicates = len(host.records) - len(keys)
        key_clash = sum(1 for v in keys.values() if len(v) > 1)
        last_record_ms = max(r[4] for r in host.records)
        drain_s = t_empty - t_conn
        host_s = (last_record_ms - cal_back) / 1000.0 - (t_conn - t_back)
        during = [(w, host.live[v]) for v, w in writes if v in host.live]
        write_lat = sorted(rcv - w for w, (rcv, _) in during)
        answer_lat = sorted(rcv - ts for _, (rcv, ts) in during)

        def pct(xs, q):
            return xs[min(len(xs) - 1, int(q * len(xs)))] if xs else float("nan")
        print("edge node drain after a broker outage")
        print("  stations %d on %d Modbus/TCP lines (zelk-rtu-sim), polled every %d ms, history_every_s %d" %
              (a.stations, a.lines, a.poll_ms, a.history_every_s))
        print("  recording: one analog chronology record per station every %d s (%.0f records/s in all)" %
              (a.record_every_s, a.stations / a.record_every_s))
        print("  outage %d s (%s); %d records written, %d in the outbox at the broker's return (%.1f s to fill)" %
              (a.outage_s, "preloaded: the simulators held the outage's records at start" if a.preloaded
               else "real time", total, backlog, fill_s))
        print("  outbox at its peak: %.1f MiB counted (zelk_edge_outbox_bytes), %.1f MiB on disk (outbox.db + WAL), "
              "%.0f and %.0f bytes per record" % (peak / 1048576.0, disk / 1048576.0, peak / max(1, backlog),
                                                  disk / max(1, backlog)))
        print("  broker back -> node connected: %.2f s (the node's reconnect back-off)" % (t_conn - t_back))
        print("  node connected -> outbox empty: %.2f s, %.0f records/s" % (drain_s, backlog / drain_s))
        print("  node connected -> last record at the host: %.2f s, %.0f records/s (the decoder keeps up: %s)" %
              (host_s, backlog / host_s, "yes" if host_s < drain_s + 2 else "no, it lags the node"))
        print("  node CPU during the drain: %.2f core (%.1f us per record); %.2f core between the broker's start "
              "and the connection" % ((cpu_empty - cpu_conn) / drain_s, (cpu_empty - cpu_conn) * 1e6 / backlog,
                                      (cpu_conn - cpu0) / max(0.001, t_conn - t_back)))
        print("  live values during the drain (one written every %.2f s, %d of %d seen): write to host median %.0f ms, "
              "p99 %.0f ms, max %.0f ms (includes up to one poll period); poll answer to host median %.1f ms, "
              "p99 %.1f ms, max %.1f ms" % (a.live_every_s, len(during), len(writes), pct(write_lat, 0.5),
                                           pct(write_lat, 0.99), write_lat[-1] if write_lat else float("nan"),
                                           pct(answer_lat, 0.5), pct(answer_lat, 0.99),
                                           answer_lat[-1] if answer_lat else float("nan")))
        print("  historical DDATA messages at the host: %d, %.1f records each" %
              (host.messages_historical, len(host.records) / max(1, host.messages_historical)))
        print("  host check: %d historical metrics, %d distinct keys, %d lost, %d not written by a station, "
              "%d duplicates, %d keys naming two records; %d records reached the host before the outage" %
              (len(host.records), len(keys), lost, extra, duplicates, key_clash, before_records))


def main():
    a = parse()
    bench = Bench(a)
    try:
        bench.run()
    finally:
        bench.rig.close()


if __name__ == "__main__":
    main()
