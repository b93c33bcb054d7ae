#!/usr/bin/env python3
# History through the edge node on a paced 19200-baud pty line (zelk-rtu-sim --pace, 1000
# records in two chronologies and a sampling table): the time from the station's DBIRTH to the
# last historical record at the decoder, against the library alone downloading the same tables
# on the same line (the orvan tool, one table per call as the node does).
# Usage: ZELK_BIN_DIR=build/native/bin ZELK_EDGE_DECODER=tests/edge/decoder \
#        python3 bench/edge/edge_history_bench.py
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "edge", "e2e"))
from edge_rig import BIN, Rig, station, tag, wait_for  # noqa: E402
from test_edge_history import LEVEL, expected_records, sim_config  # noqa: E402

BAUD = 19200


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
    return (last - born["time"]) / 1000.0


def main():
    rig = Rig()
    try:
        rig.start_broker()
        rig.start_decoder()
        path = rig.path("rtu.conf")
        with open(path, "w") as f:
            f.write(sim_config())
        sim = rig.start_pty_sim("sim", ["--pace", "--config", path])
        alone = library_alone(rig, sim.device)
        node = through_the_node(rig, sim.device)
        n = len(expected_records())
        print("history, %d records, paced %d-baud pty line:" % (n, BAUD))
        print("  library alone (3 tables)   %.2f s  (%.0f records/s)" % (alone, n / alone))
        print("  through the node to host   %.2f s  (%.0f records/s), %.2fx the library alone" %
              (node, n / node, node / alone))
    finally:
        rig.close()


if __name__ == "__main__":
    main()
