#!/usr/bin/env python3
# Figures of the edge node with the real parts (mosquitto, zelk-rtu-sim, zelk-edge, the decoder):
#  dead  - 16 stations on one paced 9600-baud pty line, 3 of them dead: the live stations' poll
#          period against the same line with all 16 alive.
#  scale - 256 stations over loopback Modbus/TCP (4 simulators of 64 stations, 4 lines) polled
#          every second: CPU of the node, memory per station, answer-to-receipt time of DDATA.
# Usage: ZELK_BIN_DIR=build/native/bin ZELK_EDGE_DECODER=tests/edge/decoder \
#        python3 bench/edge/edge_bench.py [dead|scale|all]
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "edge", "e2e"))
from edge_rig import Rig, station, tag, wait_for  # noqa: E402


def proc_times(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def live_period(dead_count, window_s=30.0, warmup_s=20.0):
    rig = Rig()
    try:
        rig.start_broker()
        rig.start_decoder()
        live = 16 - dead_count
        args = ["--pace", "--no-any-station"]
        for s in range(1, live + 1):
            args += ["--station", str(s)]
        sim = rig.start_pty_sim("sim", args)
        lines = ('[[line]]\nname = "rs485"\nserial = "%s"\nbaud = 9600\ntimeout_ms = 200\n'
                 'retries = 2\ngap_ms = 4\n' % sim.device)
        # Every station polled every 100 ms, more than the line carries: the period measured is
        # the line's cycle, the figure a dead station could stretch.
        stations = "".join(station("s%d" % s, "rs485", s, [tag("w", 0x100, "word"), tag("x", 0x101, "word")],
                                   poll_ms=100, offline_after=3, reprobe_max_s=30) for s in range(1, 17))
        rig.start_edge(rig.node_config(lines, stations))
        wait_for("births", lambda: len(rig.messages("DBIRTH")) >= live, limit=60)
        if dead_count:
            wait_for("the dead offline", lambda: all(
                rig.metric("zelk_edge_station_state", station="s%d" % s) == 2 for s in range(live + 1, 17)), limit=60)
        start = time.monotonic()
        wait_for("warm-up", lambda: time.monotonic() - start >= warmup_s, limit=warmup_s + 5)
        polls = lambda: sum(rig.metric("zelk_edge_station_polls_total", station="s%d" % s) for s in range(1, live + 1))
        before, t0 = polls(), time.monotonic()
        wait_for("window", lambda: time.monotonic() - t0 >= window_s, limit=window_s + 5)
        count, elapsed = polls() - before, time.monotonic() - t0
        return elapsed / (count / live)
    finally:
        rig.close()


def bench_dead():
    alive = live_period(0)
    dead = live_period(3)
    print("16 stations, 9600 baud paced, 2 words each, poll_ms 100 (line saturated):")
    print("  live poll period, all 16 alive:       %.1f ms" % (alive * 1000))
    print("  live poll period, 3 dead (13 live):   %.1f ms" % (dead * 1000))
    print("  ratio (13 live with 3 dead / 16 alive, per live station): %.3f" % (dead / alive))
    # The same 13 live stations alone would take 13/16 of the cycle.
    print("  ratio against 13 alive without dead (13/16 of the 16-station cycle): %.3f"
          % (dead / (alive * 13 / 16)))


def run_scale(stations_per_sim, sims, window_s=20.0):
    rig = Rig()
    try:
        rig.start_broker()
        rig.start_decoder()
        lines, stations = "", ""
        sim_procs = []
        for i in range(sims):
            args = []
            for s in range(1, stations_per_sim + 1):
                args += ["--station", str(s)]
            sim = rig.start_tcp_sim("sim%d" % i, args)
            sim_procs.append(sim)
            lines += '[[line]]\nname = "lan%d"\ntcp = "%s"\nretries = 1\n' % (i, sim.endpoint)
            for s in range(1, stations_per_sim + 1):
                stations += station("r%d_%d" % (i, s), "lan%d" % i, s,
                                    [tag("w%d" % k, 0x100 + k, "word") for k in range(4)] + [tag("b", 5, "bit")],
                                    poll_ms=1000, offline_after=3, reprobe_max_s=30)
        edge = rig.start_edge(rig.node_config(lines, stations))
        total = stations_per_sim * sims
        wait_for("births", lambda: len(rig.messages("DBIRTH")) >= total, limit=120)
        pid = edge.proc.pid
        cpu0, t0 = proc_times(pid), time.monotonic()
        # Values changed in the simulators while the node polls: each change is one DDATA whose
        # metric timestamp is the time of the answer; the decoder notes when it got it.
        mark = rig.mark()
        changes = 0
        while time.monotonic() - t0 < window_s:
            i, s = changes % sims, (changes // sims) % stations_per_sim + 1
            rig.orvan("--tcp", sim_procs[i].endpoint, "--station", str(s), "write-abs", "word", "0x100",
                      str(1000 + changes))
            changes += 1
            time.sleep(0.05)  # a paced load, not a synchronisation
        elapsed = time.monotonic() - t0
        cpu = (proc_times(pid) - cpu0) / elapsed
        rss = rss_kib(pid)
        last = 1000 + changes - 1
        wait_for("the last change", lambda: any(m["payload"]["metrics"][0].get("value") == last
                                                for m in rig.messages("DDATA", after=mark)), limit=10)
        latencies = [m["time"] - m["payload"]["metrics"][0]["timestamp"] for m in rig.messages("DDATA", after=mark)]
        return {"stations": total, "cpu": cpu, "rss": rss, "latencies": latencies, "changes": changes}
    finally:
        rig.close()


def bench_scale():
    small = run_scale(4, 4, window_s=10.0)
    big = run_scale(64, 4)
    lat = sorted(big["latencies"])
    p99 = lat[min(len(lat) - 1, int(0.99 * len(lat)))]
    print("256 stations (4 lines of 64 over loopback Modbus/TCP), 5 tags each, polled every second:")
    print("  CPU of the node: %.3f core" % big["cpu"])
    print("  memory: %d KiB RSS with 256 stations, %d KiB with 16: %.1f KiB per station"
          % (big["rss"], small["rss"], (big["rss"] - small["rss"]) / 240.0))
    print("  answer to DDATA received by the decoder (through the broker): median %.1f ms, p99 %.1f ms (%d changes)"
          % (statistics.median(lat), p99, len(lat)))


if __name__ == "__main__":
    which = sys.argv[1] if len(sys.argv) > 1 else "all"
    if which in ("dead", "all"):
        bench_dead()
    if which in ("scale", "all"):
        bench_scale()
