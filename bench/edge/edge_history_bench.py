#!/usr/bin/env python3
# History through the edge node on a paced 19200-baud pty line (zelk-rtu-sim --pace, 1000
# records in two chronologies and a sampling table): the time from the station's DBIRTH to the
# last historical record at the decoder, against the library alone downloading the same tables
# on the same line (the orvan tool, one table per call as the node does), and against the line
# limit: the time the node's bytes on the line (the simulator's frame log) take at 10 bits a
# character, against the time from its first frame to the last record at the host.
# Usage: ZELK_BIN_DIR=build/native/bin ZELK_EDGE_DECODER=tests/edge/decoder \
#        python3 bench/edge/edge_history_bench.py
import datetime
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "edge", "e2e"))
from edge_rig import BIN, Rig, station, tag, wait_for  # noqa: E402
from test_edge_history import LEVEL, expected_records, sim_config  # noqa: E402

BAUD = 19200


def line_use(log_path, since_s, until_s):
    """Bytes of the frames (both ways) the simulator logged between two times, the exchanges
    (requests) among them, and the first and last frame's distance from those times."""
    total, requests, times = 0, 0, []
    with open(log_path) as f:
        for line in f:
            fields = line.split()
            if len(fields) < 5 or fields[1] not in ("rx", "tx"):
                continue
            try:
                at = datetime.datetime.fromisoformat(fields[0]).timestamp()
            except ValueError:
                continue
            if not since_s <= at <= until_s:
                continue
            n = len(fields) - 4
            total += n
            times.append(at)
            requests += fields[1] == "rx"
    return total, requests, (times[0] - since_s, until_s - times[-1]) if times else (0, 0)


def library_alone(rig, device):
    start = time.monotonic()
    for table in (1, 2, 3):
        subprocess.run([os.path.join(BIN, "orvan"), "--serial", device, "--baud", str(BAUD),
                        "--retries", "2", "history", "--table", str(table)],
                       check=True, capture_output=True, timeout=300, env=rig.env())
    return time.monotonic() - start


def through_the_node(rig, device):
    lines = '[[line]]\nname = "rs485"\nserial = "%s"\nbaud = %d\ntimeout_ms = 500\nretries = 2\n' % (device, BAUD)
    st = station("rtu1", "rs485", 1, [tag("level", LEVEL, "word")], poll_ms=1000)
    st = st.replace("poll_ms", "history = true\nhistory_every_s = 3600\nhistory_tables = 3\npoll_ms", 1)
    rig.start_edge(rig.node_config(lines, st))
    want = len(expected_records())
    born = rig.wait_message("DBIRTH", "rtu1", limit=60)

    def received():
        n, last = 0, None
        for m in rig.messages("DDATA", "rtu1"):
            k = sum(1 for metric in m["payload"]["metrics"] if metric.get("isHistorical"))
            if k:
                n, last = n + k, m["time"]
        return last if n >= want else None
    last = wait_for("every record", received, limit=300, step=0.2)
    return born["time"] / 1000.0, last / 1000.0


def main():
    rig = Rig()
    try:
        rig.start_broker()
        rig.start_decoder()
        path = rig.path("rtu.conf")
        with open(path, "w") as f:
            f.write(sim_config())
        sim = rig.start_pty_sim("sim", ["--pace", "--log-frames", "--config", path])
        alone = library_alone(rig, sim.device)
        started = time.time()
        born, last = through_the_node(rig, sim.device)
        node = last - born
        # The node's own frames: from its start (its probe and log-on too) to the last record.
        used, exchanges, (lead, tail) = line_use(sim.log_path, started, last)
        on_line = last - (started + lead)
        limit = used * 10.0 / BAUD
        n = len(expected_records())
        print("history, %d records, paced %d-baud pty line:" % (n, BAUD))
        print("  library alone (3 tables)   %.2f s  (%.0f records/s)" % (alone, n / alone))
        print("  through the node to host   %.2f s  (%.0f records/s), %.2fx the library alone" %
              (node, n / node, node / alone))
        print("  the node's first frame to the last record at the host %.2f s; the line limit of"
              " its bytes %.2f s: %.2fx the line's time" % (on_line, limit, on_line / limit))
        print("  %d exchanges, %d bytes on the line" % (exchanges, used))
        print("  its last frame %.2f s before the host had the last record" % tail)
    finally:
        rig.close()


if __name__ == "__main__":
    main()
