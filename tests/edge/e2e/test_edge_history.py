# The edge node's history end to end: an RTU simulator holding chronologies and a sampling
# table, the real zelk-edge and broker, and the independent decoder's view of the historical
# metrics compared with the simulator's records, through broker and node failures.
import collections
import math
import os
import random
import signal
import sqlite3
import struct
import subprocess
import time
import unittest

from edge_rig import BIN, LogTail, Rig, station, tag, wait_for

DIGITAL, ANALOG, SAMPLES = 400, 300, 300
START, PERIOD = 1709290800, 30
SAMPLE_PERIOD = 300
LEVEL = 0x100  # the analog chronology's address: a configured tag's


# The rings [bottom, top) of the digital and analog chronologies and of the sampling table.
RINGS = ((0x1000, 0x2000), (0x3000, 0x4000), (0x5000, 0x6000))


def sim_config(more=0, rings=RINGS):
    """The RTU's configuration; `more` records added to each table (written during an outage)."""
    (d_bottom, d_top), (a_bottom, a_top), (s_bottom, s_top) = rings
    return """[logon 1]
device_type = 257

[chronology 1]
table = digital
device_type = 257
bottom = 0x%X
top = 0x%X
records = count=%d start=%d period=%d address=0x400 address_step=1 value_step=1

[chronology 1]
table = analog
device_type = 257
bottom = 0x%X
top = 0x%X
records = count=%d start=%d period=%d address=0x%X value=1000 value_step=3

[sampling 1]
table = 0
device_type = 257
size = 4
format = 3
period = %d
bottom = 0x%X
top = 0x%X
address = 0x5A10
generate = %d 7 2
""" % (d_bottom, d_top, DIGITAL + more, START, PERIOD, a_bottom, a_top, ANALOG + more, START + 7, PERIOD,
       LEVEL, SAMPLE_PERIOD, s_bottom, s_top, SAMPLES + more)


# Records the RTU writes after a download in the second of the newest ones already taken:
# (metric, address, value) at the newest time of the digital and of the analog chronology; a new
# address, and the newest records' own addresses with another value.
NEWEST_DIGITAL, NEWEST_ANALOG = START + (DIGITAL - 1) * PERIOD, START + 7 + (ANALOG - 1) * PERIOD
SAME_SECOND = [("digital", NEWEST_DIGITAL, 0x7F0, 1),
               ("digital", NEWEST_DIGITAL, 0x400 + DIGITAL - 1, 0),
               ("analog", NEWEST_ANALOG, LEVEL, 4321)]


def same_second_config():
    """The RTU's configuration with the records of SAME_SECOND written after the others."""
    out = sim_config()
    for table, t, address, value in SAME_SECOND:
        out += "\n[chronology 1]\ntable = %s\nrecord = time=%d address=0x%X %s=%d\n" % (
            table, t, address, "state" if table == "digital" else "value", value)
    return out


def same_second_records():
    return {("chrono:0x%04X" % a if table == "digital" else "level", t, v) for table, t, a, v in SAME_SECOND}


def expected_records(more=0):
    """(metric, time, value) of every record the simulator holds."""
    out = set()
    for i in range(DIGITAL + more):
        out.add(("chrono:0x%04X" % (0x400 + i), START + i * PERIOD, i & 1))
    for i in range(ANALOG + more):
        out.add(("level", START + 7 + i * PERIOD, 1000 + 3 * i))
    samples = SAMPLES + more
    last = 1704067200 + samples * SAMPLE_PERIOD
    for k in range(samples):
        out.add(("History/Sampling/3/0x5A10", last - (samples - 1 - k) * SAMPLE_PERIOD, 7 + 2 * k))
    return out


class RtuTest(unittest.TestCase):
    """A broker, the decoder as primary host and a simulator of the given configuration."""

    LINE = "lan"

    def start_broker_and_host(self, sim_text):
        """The broker and the host up; the simulator's configuration file written (its path)."""
        self.rig = Rig()
        self.addCleanup(self.rig.close)
        self.rig.start_broker()
        # The decoder is the primary host: the node publishes only while it says it is online,
        # so nothing goes to a broker that has no subscriber yet after a restart.
        self.rig.start_decoder(host_id="host1")
        path = self.rig.path("rtu.conf")
        with open(path, "w") as f:
            f.write(sim_text)
        return path

    def start(self, sim_text):
        path = self.start_broker_and_host(sim_text)
        self.sim = self.rig.start_tcp_sim("sim", ["--config", path])
        self.lines = '[[line]]\nname = "%s"\ntcp = "%s"\nretries = 1\n' % (self.LINE, self.sim.endpoint)


class HistoryCase(RtuTest):
    """The station with the history above, the node's configuration and the decoder's view."""

    def setUp(self):
        self.start(sim_config())

    def node_config(self, every_s=1):
        st = station("rtu1", self.LINE, 1, [tag("level", LEVEL, "word")], poll_ms=200, reprobe_max_s=1)
        st = st.replace('poll_ms', 'history = true\nhistory_every_s = %d\nhistory_tables = 3\npoll_ms' % every_s, 1)
        return self.rig.node_config(self.lines, st, extra='primary_host = "host1"\n')

    def kill_sim(self):
        self.sim.stop(signal.SIGKILL)
        self.rig.processes.remove(self.sim)

    def start_sim_again(self, name, sim_text):
        """The simulator back on the same endpoint with the configuration given."""
        path = self.rig.path(name + ".conf")
        with open(path, "w") as f:
            f.write(sim_text)
        endpoint = self.sim.endpoint
        self.sim = self.rig.start(name, [os.path.join(BIN, "zelk-rtu-sim"), "--tcp", endpoint, "--config", path])
        self.sim.endpoint = endpoint

    def historical(self):
        """Every historical metric the decoder saw: (metric, time, value, key), and the alias map."""
        aliases = {}
        out = []
        for m in self.rig.decoded():
            if m.get("kind") == "DBIRTH":
                for metric in m["payload"]["metrics"]:
                    aliases[metric["alias"]] = metric["name"]
            if m.get("kind") != "DDATA":
                continue
            for metric in m["payload"]["metrics"]:
                if not metric.get("isHistorical"):
                    continue
                name = metric.get("name") or aliases.get(metric.get("alias"), "?")
                if name.startswith("History/Chronology/"):
                    name = "chrono:0x%04X" % (int(name.rsplit("/", 1)[1], 16) & 0x7FFF)
                key = metric["properties"]["key"]["value"]
                out.append((name, metric["timestamp"] // 1000, metric["value"], key))
        return out

    def check_every_record_once_or_repeated_with_its_key(self, allow_duplicates, more=0, expected=None):
        expected = expected_records(more) if expected is None else expected
        got = self.historical()
        records = {(n, t, v) for n, t, v, _ in got}
        self.assertEqual(records, expected)
        keys = {}
        for n, t, v, key in got:
            keys.setdefault(key, set()).add((n, t, v))
        # A key names one record: a duplicate carries the key of the first copy.
        self.assertTrue(all(len(v) == 1 for v in keys.values()))
        self.assertEqual(len(keys), len(expected))
        duplicates = len(got) - len(keys)
        if not allow_duplicates:
            self.assertEqual(duplicates, 0)
        return duplicates

    def wait_all(self, limit=60, more=0, expected=None):
        expected = expected_records(more) if expected is None else expected
        try:
            wait_for("every historical record", lambda: len({k for *_, k in self.historical()}) >= len(expected),
                     limit=limit, step=0.2)
        except AssertionError:
            missing = expected - {(n, t, v) for n, t, v, _ in self.historical()}
            raise AssertionError("gave up waiting for every historical record: %d missing: %s"
                                 % (len(missing), sorted(missing)[:10]))


class HistoryTest(HistoryCase):
    def test_the_hosts_historical_metrics_are_the_rtus_records_each_once(self):
        self.rig.start_edge(self.node_config())
        self.wait_all()
        self.check_every_record_once_or_repeated_with_its_key(allow_duplicates=False)
        wait_for("an empty outbox", lambda: self.rig.metric("zelk_edge_outbox_records") == 0)
        # Later downloads find nothing new: nothing is published again.
        n = len(self.historical())
        polls = self.rig.metric("zelk_edge_station_polls_total", station="rtu1")
        wait_for("more polls", lambda: self.rig.metric("zelk_edge_station_polls_total", station="rtu1") > polls + 15,
                 limit=30)
        self.assertEqual(len(self.historical()), n)

    def test_a_record_written_in_the_second_of_the_newest_taken_arrives_once(self):
        self.rig.start_edge(self.node_config())
        self.wait_all()
        self.check_every_record_once_or_repeated_with_its_key(allow_duplicates=False)
        # The RTU writes more records in the second of the newest ones the host already has: the
        # simulator started again on the same endpoint with those records added.
        self.kill_sim()
        self.start_sim_again("sim-same-second", same_second_config())
        expected = expected_records() | same_second_records()
        self.wait_all(limit=30, expected=expected)
        # Later downloads (every second) take the same second again and leave those records out.
        polls = self.rig.metric("zelk_edge_station_polls_total", station="rtu1")
        wait_for("more polls", lambda: self.rig.metric("zelk_edge_station_polls_total", station="rtu1") > polls + 15,
                 limit=30)
        self.check_every_record_once_or_repeated_with_its_key(allow_duplicates=False, expected=expected)

    def test_a_position_of_the_older_form_takes_its_second_again(self):
        # Acknowledged records leave the outbox at once: what is taken again goes to the host again.
        config = self.node_config().replace("[mqtt]\n", "[mqtt]\nreplay_window_s = 0\n", 1)
        edge = self.rig.start_edge(config)
        self.wait_all()
        wait_for("every record acknowledged", lambda: self.rig.metric("zelk_edge_outbox_records") == 0)
        edge.stop()
        self.rig.processes.remove(edge)
        # The positions as an earlier version stored them: the newest time taken, nothing more.
        db = sqlite3.connect(os.path.join(self.rig.path("state"), "outbox.db"))
        # Without a replay window a record leaves the outbox at its PUBACK.
        self.assertEqual(db.execute("SELECT count(*) FROM outbox").fetchone()[0], 0)
        with db:
            changed = db.execute("UPDATE history_state SET value = substr(value, 1, instr(value, ' ') - 1)"
                                 " WHERE key LIKE 'position/%' AND instr(value, ' ') > 0").rowcount
        db.close()
        self.assertEqual(changed, 3)
        # A record of a new address in the newest second taken: it comes, and the records of that
        # second taken before come again under their keys.
        self.kill_sim()
        extra = ("digital", NEWEST_DIGITAL, 0x7F0, 1)
        self.start_sim_again("sim-new-address", sim_config() +
                             "\n[chronology 1]\ntable = digital\nrecord = time=%d address=0x7F0 state=1\n" % NEWEST_DIGITAL)
        expected = expected_records() | {("chrono:0x07F0", extra[1], extra[3])}
        self.rig.start_edge(config)
        self.wait_all(limit=30, expected=expected)
        polls = self.rig.metric("zelk_edge_station_polls_total", station="rtu1")
        wait_for("more polls", lambda: self.rig.metric("zelk_edge_station_polls_total", station="rtu1") > polls + 15,
                 limit=30)
        dups = self.check_every_record_once_or_repeated_with_its_key(allow_duplicates=True, expected=expected)
        # The newest record of each table once more (one in each newest second), under its key.
        self.assertEqual(dups, 3)

    def test_line_outages_with_records_written_meanwhile_are_filled_on_return(self):
        cycles = int(os.environ.get("ZELK_EDGE_HISTORY_CYCLES", "2"))
        # Downloads only at start and when the station comes back.
        self.rig.start_edge(self.node_config(every_s=3600))
        self.wait_all()
        for cycle in range(1, cycles + 1):
            mark = self.rig.mark()
            self.kill_sim()
            self.rig.wait_message("DDEATH", "rtu1", after=mark)
            # The RTU recorded on while the line was out: the same endpoint, more records.
            self.start_sim_again("sim%d" % cycle, sim_config(more=20 * cycle))
            self.rig.wait_message("DBIRTH", "rtu1", after=mark)
            self.wait_all(more=20 * cycle)
        self.check_every_record_once_or_repeated_with_its_key(allow_duplicates=False, more=20 * cycles)


# The kill tests' station: a paced line and rings that keep every record their cycles write.
BAUD = 19200
WIDE_RINGS = ((0x1000, 0x4000), (0x4000, 0xA000), (0xA000, 0xE000))
ROUND = 60  # records the RTU adds to each table before each cycle after the first
# A memory read of the download carries 128 bytes: the times of at most 21 digital records of 6
# bytes (device type 257), of 13 analog ones of 10, or 32 samples of 4. A download that has read
# n records of a table has made at least n / that many reads carrying them.
MOST_PER_READ = {1: 21, 2: 13, 3: 32}
SAMPLE_BASE = 1704067200  # the sampling table's first sample is one period after it


class RtuHistory:
    """The records on the simulated RTU: the configuration's, and `more` per table added on its
    control channel since (the same series as sim_config(more))."""

    def __init__(self):
        self.more = 0

    def add(self, n):
        """The control commands that write n records more to each table."""
        d, a, k = DIGITAL + self.more, ANALOG + self.more, SAMPLES + self.more
        self.more += n
        return ["chronology 1 digital count=%d start=%d period=%d address=0x%X address_step=1 value=%d value_step=1"
                % (n, START + d * PERIOD, PERIOD, 0x400 + d, d),
                "chronology 1 analog count=%d start=%d period=%d address=0x%X value=%d value_step=3"
                % (n, START + 7 + a * PERIOD, PERIOD, LEVEL, 1000 + 3 * a),
                "sample 1 0 " + " ".join(str(7 + 2 * i) for i in range(k, k + n))]

    def pending(self, positions):
        """Per table (1 digital, 2 analog, 3 sampling), the records newer than the node's stored
        position (a download takes those only): (time, the bytes that show it in a memory read,
        its time or, for a sample, its value, low byte first)."""
        le = lambda v: struct.pack("<I", v)
        tables = {1: [START + i * PERIOD for i in range(DIGITAL + self.more)],
                  2: [START + 7 + i * PERIOD for i in range(ANALOG + self.more)]}
        out = {t: [(time_, le(time_)) for time_ in times] for t, times in tables.items()}
        out[3] = [(SAMPLE_BASE + (i + 1) * SAMPLE_PERIOD, le(7 + 2 * i)) for i in range(SAMPLES + self.more)]
        return {t: [r for r in recs if r[0] > positions.get(t, 0)] for t, recs in out.items()}


class BlockReads:
    """The memory reads (function 0x63) on the station's line from now on whose answers carry
    records of `pending`: the progress of the download that takes them."""

    def __init__(self, sim, pending):
        self.log = LogTail(sim.log_path)
        self.markers = {t: [m for _, m in recs] for t, recs in pending.items()}
        self.table = None
        self.count = 0

    def seen(self):
        for direction, frame in self.log.frames():
            if len(frame) < 6 or frame[1] != 0x63:
                continue
            if direction == "rx":
                address = frame[2] | frame[3] << 8
                self.table = next((t for t, (bottom, top) in enumerate(WIDE_RINGS, 1) if bottom <= address < top),
                                  None)
            elif self.table:
                data = frame[3:-2]
                self.count += any(m in data for m in self.markers[self.table])
                self.table = None
        return self.count


class PacedHistoryCase(HistoryCase):
    """The station on a paced 19200-baud pty line: a block of records takes some 70 ms, the first
    download of its 1000 records about 4 s, so a kill can be placed inside a download and the
    simulator's frame log tells how far that download was."""

    LINE = "rs485"

    def setUp(self):
        path = self.start_broker_and_host(sim_config(rings=WIDE_RINGS))
        self.sim = self.rig.start_pty_sim("sim", ["--pace", "--log-frames", "--control", "--config", path],
                                          stdin=subprocess.PIPE)
        self.lines = ('[[line]]\nname = "%s"\nserial = "%s"\nbaud = %d\ntimeout_ms = 500\nretries = 2\n' %
                      (self.LINE, self.sim.device, BAUD))
        self.history = RtuHistory()
        seed = int(os.environ.get("ZELK_EDGE_HISTORY_SEED", random.randrange(1 << 30)))
        print("kill points: seed %d (ZELK_EDGE_HISTORY_SEED=%d draws them again)" % (seed, seed))
        self.random = random.Random(seed)

    def positions(self):
        """The download positions the node has committed, {table: newest time taken}, read only (a
        reader leaves a dead node's files as it left them). Each record of these tables has a
        second of its own, so the records of a position's second are taken."""
        path = self.rig.path("state/outbox.db")
        if not os.path.exists(path):
            return {}
        db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=10)
        try:
            rows = db.execute("SELECT key, value FROM history_state WHERE key LIKE 'position/rtu1/%'").fetchall()
        except sqlite3.OperationalError as e:
            if "no such table" not in str(e):
                raise
            rows = []  # the node is creating its outbox
        finally:
            db.close()
        # "<time>", or "<time> taken ..." (which records of that second): the newest second taken.
        return {int(key.rsplit("/", 1)[1]): int(value.split()[0]) for key, value in rows}

    def kill_during_the_download(self, kill, moment, start=lambda: None, dead=False):
        """Draws a block of the download of what the node has not taken yet, runs start(), waits
        for the line to carry that block, then kill()s at `moment`:
        - "block": there (any block but the last);
        - "published": once the host gets historical records (the node publishing the first
          table it has just committed, or what its outbox held, while the rest downloads);
        - "frozen": the broker stopped (SIGSTOP) there, the kill once the node has published
          into it (records handed to a broker that will never acknowledge them).
        For the last two the block is one of the first table's; when the event has not come by
        the download's last read, the kill comes then. Asserts that the download was under way:
        the line had carried some of its records, and fewer reads of them than all of them take.
        Returns (moment, blocks read, records behind the node's positions, whether the event
        came). The positions are read just before kill() while the node lives on (a broker
        killed), after it when it is the node that dies (nothing moves them then)."""
        pending = self.history.pending(self.positions())
        blocks = sum(math.ceil(len(recs) / MOST_PER_READ[t]) for t, recs in pending.items())
        first = math.ceil(len(pending[1]) / MOST_PER_READ[1])
        block = self.random.randint(1, blocks - 1 if moment == "block" else max(1, min(first, blocks - 1)))
        reads = BlockReads(self.sim, pending)
        start()
        wait_for("block %d of the %d of the download" % (block, blocks), lambda: reads.seen() >= block,
                 limit=60, step=0.005)
        event = self.event(moment)
        came = False

        def event_or_last_read():
            nonlocal came
            came = came or event()
            return came or reads.seen() >= blocks - 1
        if moment != "block":
            wait_for("the moment of the kill (%s)" % moment, event_or_last_read, limit=30, step=0.002)
        at = self.positions()
        read = reads.seen()  # a block not logged yet has not reached the node either (paced)
        kill()
        if dead:
            at = self.positions()
        self.assertGreaterEqual(read, 1)
        self.assertLess(read, blocks, "the node had read every record of the download before the kill")
        committed = sum(1 for t, recs in pending.items() for time_, _ in recs if time_ <= at.get(t, 0))
        return moment, read, committed, came

    def event(self, moment):
        """A predicate that turns true when `moment` has come (see kill_during_the_download)."""
        if moment == "published":
            host = LogTail(self.rig.decoded_path)
            return lambda: any('"isHistorical":true' in line for line in host.lines())
        if moment == "frozen":
            sent = self.rig.metric("zelk_edge_history_records_published_total")
            self.rig.broker.send(signal.SIGSTOP)
            return lambda: self.rig.metric("zelk_edge_history_records_published_total") > sent
        return lambda: True

    def add_records_after_a_download(self):
        """ROUND records more in each table, written as soon as a download of the running node
        has ended (the sampling table's control block, its last request, answered with nothing
        new), so the next download, history_every_s later, takes them all."""
        log = LogTail(self.sim.log_path)
        wait_for("the end of a download", lambda: any(d == "tx" and f[1:2] == b"\x18" for d, f in log.frames()),
                 limit=30, step=0.005)
        self.rig.control(self.sim, *self.history.add(ROUND))

    def report(self, what, kills):
        dups = self.check_every_record_once_or_repeated_with_its_key(allow_duplicates=True, more=self.history.more)
        labels = {"block": "at a block read", "published": "as the host got records",
                  "frozen": "after publishing into a frozen broker"}
        moments = ", ".join("%d %s" % (sum(1 for k in kills if k[0] == m), label) + (
            "" if m == "block" else " (%d of them at the event)" % sum(1 for k in kills if k[0] == m and k[3]))
            for m, label in labels.items() if any(k[0] == m for k in kills))
        print("%s: %d, each during a download (%s); blocks of it read before the kill: %s; %d after a "
              "table of it was committed; records %d, duplicates %d" %
              (what, len(kills), moments, " ".join(str(k[1]) for k in kills), sum(1 for k in kills if k[2]),
               len(expected_records(self.history.more)), dups))


class KillTest(PacedHistoryCase):
    def test_broker_killed_during_downloads_loses_nothing(self):
        cycles = int(os.environ.get("ZELK_EDGE_HISTORY_CYCLES", "3"))
        self.rig.start_edge(self.node_config())  # a download every second
        kills = []
        for cycle in range(cycles):
            if cycle:
                self.add_records_after_a_download()
            moment = ("block", "published", "frozen")[cycle % 3]
            kills.append(self.kill_during_the_download(lambda: self.rig.stop_broker(signal.SIGKILL), moment))
            self.rig.start_broker()
            self.wait_all(limit=60, more=self.history.more)
        self.report("broker kills", kills)

    def test_node_killed_during_a_download_loses_nothing(self):
        cycles = int(os.environ.get("ZELK_EDGE_HISTORY_CYCLES", "3"))
        # One download per start: each node takes on where the one killed before it left off.
        config = self.node_config(every_s=3600)
        kills = []
        for cycle in range(cycles):
            if cycle:
                self.rig.control(self.sim, *self.history.add(ROUND))

            def kill():
                self.rig.edge.stop(signal.SIGKILL)
                self.rig.processes.remove(self.rig.edge)
            moment = ("block", "published")[cycle % 2]
            kills.append(self.kill_during_the_download(kill, moment, start=lambda: self.rig.start_edge(config),
                                                       dead=True))
        self.rig.start_edge(config)
        self.wait_all(limit=90, more=self.history.more)
        self.report("node kills", kills)


class FullOutboxCase(HistoryCase):
    """The broker away: the outbox fills to its bound, the downloads wait, the RTU keeps the rest."""

    BOUND_MB = 0.01  # some 10 KiB: less than one table of the station's records
    # The most one of the station's records counts for the bound: its key (at most
    # rtu1/1/1709290800/0x00030400/999), station, metric (History/Chronology/0x00030400) and 48.
    ONE_RECORD = 32 + 4 + 29 + 48

    def node_config(self, every_s=1):
        config = super().node_config(every_s)
        config = config.replace("[mqtt]\n", "outbox_max_mb = %s\n[mqtt]\nreplay_window_s = 0\n" % self.BOUND_MB, 1)
        return config

    def outbox(self):
        return self.rig.metric("zelk_edge_outbox_records"), self.rig.metric("zelk_edge_outbox_bytes")

    def fill_and_hold(self, total):
        """Starts the node with the broker away; the outbox at its bound, held there. Gives it."""
        self.rig.stop_broker()
        self.rig.start_edge(self.node_config())
        wait_for("the metrics endpoint", lambda: self.rig._connects(self.rig.metrics_port))
        bound = int(self.BOUND_MB * 1024 * 1024)
        wait_for("a full outbox", lambda: self.outbox()[1] >= bound, limit=30)
        held = self.outbox()
        # The download stopped at the bound: the record that reached it is the last one stored.
        self.assertLess(held[1], bound + self.ONE_RECORD)
        # Downloads come every second; while the outbox is full none of them takes a record.
        polls = self.rig.metric("zelk_edge_station_polls_total", station="rtu1")
        wait_for("more polls", lambda: self.rig.metric("zelk_edge_station_polls_total", station="rtu1") > polls + 20,
                 limit=30)
        self.assertEqual(self.outbox(), held)
        self.assertLess(held[0], total)  # the RTU still holds the others
        self.assertEqual(self.historical(), [])
        print("outbox held at the bound: %d records, %d bytes (bound %d)" % (held[0], held[1], bound))
        return held


class FullOutboxTest(FullOutboxCase):
    def test_a_full_outbox_pauses_the_download_and_loses_nothing(self):
        self.fill_and_hold(len(expected_records()))
        # The broker back: the outbox drains, the downloads go on, each record arrives once.
        self.rig.start_broker()
        self.wait_all(limit=60)
        self.check_every_record_once_or_repeated_with_its_key(allow_duplicates=False)
        wait_for("an empty outbox", lambda: self.rig.metric("zelk_edge_outbox_records") == 0)


SECONDS, PER_SECOND = 4, 100  # the digital chronology: 100 records of one address in each second


def crowded_seconds_config():
    """sim_config with a digital chronology of SECONDS seconds, PER_SECOND records of 0x400 each."""
    series = "\n".join("records = count=%d start=%d period=0 address=0x400 value=%d value_step=1"
                       % (PER_SECOND, START + k * PERIOD, k) for k in range(SECONDS))
    digital = "records = count=%d start=%d period=%d address=0x400 address_step=1 value_step=1" % (
        DIGITAL, START, PERIOD)
    text = sim_config()
    assert digital in text
    return text.replace(digital, series)


def crowded_seconds_records():
    """The simulator's records as a count of (metric, time, value): equal records of one second."""
    out = collections.Counter(r for r in expected_records() if not r[0].startswith("chrono:"))
    for k in range(SECONDS):
        for i in range(PER_SECOND):
            out[("chrono:0x0400", START + k * PERIOD, (k + i) & 1)] += 1
    return out


class FullOutboxCrowdedSecondsTest(FullOutboxCase):
    """Records of one address crowded in a few seconds: the bound cuts a second in its middle."""

    def setUp(self):
        self.start(crowded_seconds_config())

    def test_a_download_cut_in_the_middle_of_a_second_goes_on_with_every_record_once(self):
        want = crowded_seconds_records()
        held = self.fill_and_hold(sum(want.values()))
        self.assertNotEqual(held[0] % PER_SECOND, 0)  # the cut lies inside a second
        self.rig.start_broker()
        wait_for("every historical record", lambda: len({k for *_, k in self.historical()}) >= sum(want.values()),
                 limit=60, step=0.2)
        wait_for("an empty outbox", lambda: self.rig.metric("zelk_edge_outbox_records") == 0)
        got = self.historical()
        keys = {}
        for n, t, v, key in got:
            keys.setdefault(key, set()).add((n, t, v))
        self.assertTrue(all(len(v) == 1 for v in keys.values()))  # a key names one record
        self.assertEqual(len(got), len(keys))  # each once
        self.assertEqual(collections.Counter(next(iter(v)) for v in keys.values()), want)


BACKLOG_DIGITAL, BACKLOG_ANALOG = 3000, 1200  # within the rings (8- and 10-byte records)
BACKLOG_STATIONS = 16  # enough for the drain to outlast the live value's poll period


def backlog_config():
    """RTUs 1..BACKLOG_STATIONS on one endpoint, each holding some thousands of records."""
    out = ""
    for rtu in range(1, BACKLOG_STATIONS + 1):
        out += """[logon %d]
device_type = 257

[chronology %d]
table = digital
device_type = 257
bottom = 0x6000
top = 0xC000
records = count=%d start=%d period=%d address=0x400 address_step=1 value_step=1

[chronology %d]
table = analog
device_type = 257
bottom = 0xC000
top = 0xF000
records = count=%d start=%d period=%d address=0x%X value=1000 value_step=3

""" % (rtu, rtu, BACKLOG_DIGITAL, START, PERIOD, rtu, BACKLOG_ANALOG, START + 7, PERIOD, LEVEL)
    return out


class DrainTest(HistoryCase):
    """A backlog drains after the broker's return while the live values keep flowing."""

    LIVE_LIMIT_S = 2.0  # a changed value reaches the host within this while the backlog drains

    def setUp(self):
        self.start(backlog_config())

    def node_config(self):
        stations = ""
        for rtu in range(1, BACKLOG_STATIONS + 1):
            st = station("rtu%d" % rtu, "lan", rtu, [tag("level", LEVEL, "word")], poll_ms=200, reprobe_max_s=1)
            stations += st.replace("poll_ms", "history = true\nhistory_every_s = 3600\nhistory_tables = 2\npoll_ms", 1)
        return self.rig.node_config(self.lines, stations, extra='primary_host = "host1"\n')

    def live_level(self, value):
        """The index in the decoder's output of the first live DDATA carrying level = value."""
        aliases = {}
        for i, m in enumerate(self.rig.decoded()):
            if m.get("device") != "rtu1":
                continue
            if m.get("kind") == "DBIRTH":
                aliases.update({metric["alias"]: metric["name"] for metric in m["payload"]["metrics"]})
            if m.get("kind") != "DDATA":
                continue
            for metric in m["payload"]["metrics"]:
                name = metric.get("name") or aliases.get(metric.get("alias"))
                if name == "level" and not metric.get("isHistorical") and metric.get("value") == value:
                    return i + 1
        return None

    def test_live_values_keep_flowing_while_a_backlog_drains(self):
        total = (BACKLOG_DIGITAL + BACKLOG_ANALOG) * BACKLOG_STATIONS
        self.rig.stop_broker()
        self.rig.start_edge(self.node_config())
        wait_for("the metrics endpoint", lambda: self.rig._connects(self.rig.metrics_port))
        wait_for("the whole backlog in the outbox (%d records)" % total,
                 lambda: self.rig.metric("zelk_edge_outbox_records") == total, limit=60)

        back = time.monotonic()
        self.rig.start_broker()
        wait_for("the first historical record", lambda: self.historical(), limit=30, step=0.01)
        backlog = self.rig.metric("zelk_edge_outbox_records")
        written = time.monotonic()
        self.rig.orvan("--tcp", self.sim.endpoint, "write-abs", "word", "0x%X" % LEVEL, "4242")
        at = wait_for("the live value", lambda: self.live_level(4242), limit=20, step=0.01)
        latency = time.monotonic() - written
        wait_for("an empty outbox", lambda: self.rig.metric("zelk_edge_outbox_records") == 0, limit=60, step=0.01)
        drained = time.monotonic() - back
        self.wait_all_keys(total, limit=60)
        # The historical records the host got after the live value: the drain was still going on.
        after = sum(1 for m in self.rig.decoded()[at:] if m.get("kind") == "DDATA"
                    for metric in m["payload"]["metrics"] if metric.get("isHistorical"))
        print("backlog %d records at the write; live value after %.3f s; %d historical records after it; "
              "the outbox empty (%d records) %.1f s after the broker's return" % (backlog, latency, after, total, drained))
        self.assertLess(latency, self.LIVE_LIMIT_S)
        self.assertGreaterEqual(backlog, 1000)
        self.assertGreaterEqual(after, 1000)  # thousands of historical records after the live one
        got = self.historical()
        self.assertEqual(len(got), total)  # each once
        self.assertEqual(len({k for *_, k in got}), total)

    def wait_all_keys(self, total, limit):
        wait_for("every historical record", lambda: len({k for *_, k in self.historical()}) >= total,
                 limit=limit, step=0.2)


# Both answer layouts: 1 (the marked one, the whole attribute byte) and 0 (the older one, the
# attribute in the status byte's low nibble).
ALERTS = """[alerts 1]
alert = format=1 status=0x81 attribute=0x12 text="PUMP1   ..01/02/24 10:11:12 Started"
alert = format=0 status=0x40 attribute=0x03 text="PUMP1   ..01/02/24 10:11:13 Stopped"
alert = format=1 status=0x00 attribute=0x01 text="VALVE2  ..02/02/24 08:00:00 Opened"
slot 3 = format=0 status=0x80 attribute=0x05 text="TANK    ..03/02/24 09:30:00 High"
slot 4 = format=1 status=0x00 attribute=0x06 text="TANK    ..03/02/24 09:45:00 Normal"
"""
# What the host sees of each alert: status, attribute and format.
ALERT_PROPERTIES = {
    "Alarms/0": (0x80, 0x12, 1),
    "Alarms/1": (0x40, 0x03, 0),
    "Alarms/2": (0x00, 0x01, 1),
    "Alarms/3": (0x80, 0x05, 0),
    "Alarms/4": (0x00, 0x06, 1),
}


def local_ms(y, mo, d, h, mi, s):
    return int(time.mktime((y, mo, d, h, mi, s, 0, 0, -1))) * 1000


class AlarmTest(RtuTest):
    def setUp(self):
        self.start(ALERTS)
        st = station("rtu1", "lan", 1, [tag("level", 0x100, "word")], poll_ms=100)
        st = st.replace("poll_ms", "alarms = true\npoll_ms", 1)
        st += station("rtu2", "lan", 2, [tag("level", 0x100, "word")], poll_ms=100)
        self.config = self.rig.node_config(self.lines, st, extra='primary_host = "host1"\n')

    def alarms(self):
        out = []
        for m in self.rig.messages("DDATA", "rtu1"):
            for metric in m["payload"]["metrics"]:
                if metric.get("name", "").startswith("Alarms/"):
                    out.append(metric)
        return out

    def test_new_alerts_once_each_acknowledged_by_dcmd_none_again_after_a_restart(self):
        edge = self.rig.start_edge(self.config)
        wait_for("three alarms", lambda: len(self.alarms()) >= 3)
        got = {a["name"]: a for a in self.alarms()}
        self.assertEqual(sorted(got), ["Alarms/0", "Alarms/1", "Alarms/2"])
        first = got["Alarms/0"]
        self.assertEqual((first["type"], first["value"]), ("String", "PUMP1   ..01/02/24 10:11:12 Started"))
        self.assertTrue(first["isHistorical"])
        self.assertEqual(first["timestamp"], local_ms(2024, 2, 1, 10, 11, 12))
        self.assert_properties(got)

        # Acknowledged by DCMD: the RTU's register holds 0x0081. Refused on a station without alarms.
        self.rig.command("spBv1.0/test/DCMD/edge1/rtu2", "Alarms/Acknowledge:Boolean:true")
        wait_for("the refusal", lambda: "refused: no alarms there" in edge.text())
        self.assertNotIn("129", self.rig.orvan("--tcp", self.sim.endpoint, "read-abs", "word", "0x5618"))
        self.rig.command("spBv1.0/test/DCMD/edge1/rtu1", "Alarms/Acknowledge:Boolean:true")
        wait_for("the acknowledgement", lambda: "alarms acknowledged" in edge.text())
        ack = self.rig.orvan("--tcp", self.sim.endpoint, "read-abs", "word", "0x5618")
        self.assertTrue("129" in ack or "0x0081" in ack.lower() or "0x81" in ack.lower(), ack)

        # A restart publishes none of them again.
        edge.stop()
        self.rig.processes.remove(edge)
        mark = self.rig.mark()
        edge = self.rig.start_edge(self.config)
        self.rig.wait_message("DBIRTH", "rtu1", after=mark)
        polls = self.rig.metric("zelk_edge_station_polls_total", station="rtu1")
        wait_for("more polls", lambda: self.rig.metric("zelk_edge_station_polls_total", station="rtu1") > polls + 10)
        self.assertEqual(len(self.alarms()), 3)

        # Two alerts more on the RTU (its counters moved on to slots 3 and 4): those two only.
        self.rig.orvan("--tcp", self.sim.endpoint, "write-abs", "word", "0x5610", "5")
        self.rig.orvan("--tcp", self.sim.endpoint, "write-abs", "word", "0x5611", "4")
        wait_for("two alarms more", lambda: len(self.alarms()) >= 5)
        polls = self.rig.metric("zelk_edge_station_polls_total", station="rtu1")
        wait_for("more polls", lambda: self.rig.metric("zelk_edge_station_polls_total", station="rtu1") > polls + 10)
        names = [a["name"] for a in self.alarms()]
        self.assertEqual(sorted(names), ["Alarms/0", "Alarms/1", "Alarms/2", "Alarms/3", "Alarms/4"])
        keys = [a["properties"]["key"]["value"] for a in self.alarms()]
        self.assertEqual(len(set(keys)), 5)
        self.assert_properties({a["name"]: a for a in self.alarms()})

    def assert_properties(self, got):
        for name, alarm in got.items():
            props = alarm["properties"]
            for prop in ("status", "attribute", "format"):
                self.assertEqual(props[prop]["type"], "Int32", (name, prop))
            seen = tuple(props[prop]["value"] for prop in ("status", "attribute", "format"))
            self.assertEqual(seen, ALERT_PROPERTIES[name], name)


if __name__ == "__main__":
    unittest.main()
