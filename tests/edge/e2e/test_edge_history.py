# The edge node's history end to end: an RTU simulator holding chronologies and a sampling
# table, the real zelk-edge and broker, and the independent decoder's view of the historical
# metrics compared with the simulator's records, through broker and node failures.
import os
import signal
import time
import unittest

from edge_rig import BIN, Rig, station, tag, wait_for

DIGITAL, ANALOG, SAMPLES = 400, 300, 300
START, PERIOD = 1709290800, 30
SAMPLE_PERIOD = 300
LEVEL = 0x100  # the analog chronology's address: a configured tag's


def sim_config(more=0):
    """The RTU's configuration; `more` records added to each table (written during an outage)."""
    return """[logon 1]
device_type = 257

[chronology 1]
table = digital
device_type = 257
bottom = 0x1000
top = 0x2000
records = count=%d start=%d period=%d address=0x400 address_step=1 value_step=1

[chronology 1]
table = analog
device_type = 257
bottom = 0x3000
top = 0x4000
records = count=%d start=%d period=%d address=0x%X value=1000 value_step=3

[sampling 1]
table = 0
device_type = 257
size = 4
format = 3
period = %d
bottom = 0x5000
top = 0x6000
address = 0x5A10
generate = %d 7 2
""" % (DIGITAL + more, START, PERIOD, ANALOG + more, START + 7, PERIOD, LEVEL, SAMPLE_PERIOD,
       SAMPLES + more)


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

    def start(self, sim_text):
        self.rig = Rig()
        self.addCleanup(self.rig.close)
        self.rig.start_broker()
        # The decoder is the primary host: the node publishes only while it says it is online,
        # so nothing goes to a broker that has no subscriber yet after a restart.
        self.rig.start_decoder(host_id="host1")
        path = self.rig.path("rtu.conf")
        with open(path, "w") as f:
            f.write(sim_text)
        self.sim = self.rig.start_tcp_sim("sim", ["--config", path])
        self.lines = '[[line]]\nname = "lan"\ntcp = "%s"\nretries = 1\n' % self.sim.endpoint


class HistoryCase(RtuTest):
    """The station with the history above, the node's configuration and the decoder's view."""

    def setUp(self):
        self.start(sim_config())

    def node_config(self, every_s=1):
        st = station("rtu1", "lan", 1, [tag("level", LEVEL, "word")], poll_ms=200, reprobe_max_s=1)
        st = st.replace('poll_ms', 'history = true\nhistory_every_s = %d\nhistory_tables = 3\npoll_ms' % every_s, 1)
        return self.rig.node_config(self.lines, st, extra='primary_host = "host1"\n')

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

    def check_every_record_once_or_repeated_with_its_key(self, allow_duplicates, more=0):
        got = self.historical()
        records = {(n, t, v) for n, t, v, _ in got}
        self.assertEqual(records, expected_records(more))
        keys = {}
        for n, t, v, key in got:
            keys.setdefault(key, set()).add((n, t, v))
        # A key names one record: a duplicate carries the key of the first copy.
        self.assertTrue(all(len(v) == 1 for v in keys.values()))
        self.assertEqual(len(keys), len(expected_records(more)))
        duplicates = len(got) - len(keys)
        if not allow_duplicates:
            self.assertEqual(duplicates, 0)
        return duplicates

    def wait_all(self, limit=60, more=0):
        want = len(expected_records(more))
        wait_for("every historical record", lambda: len({k for *_, k in self.historical()}) >= want,
                 limit=limit, step=0.2)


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

    def test_line_outages_with_records_written_meanwhile_are_filled_on_return(self):
        cycles = int(os.environ.get("ZELK_EDGE_HISTORY_CYCLES", "2"))
        # Downloads only at start and when the station comes back.
        self.rig.start_edge(self.node_config(every_s=3600))
        self.wait_all()
        for cycle in range(1, cycles + 1):
            mark = self.rig.mark()
            self.sim.stop(signal.SIGKILL)
            self.rig.processes.remove(self.sim)
            self.rig.wait_message("DDEATH", "rtu1", after=mark)
            # The RTU recorded on while the line was out: the same endpoint, more records.
            path = self.rig.path("rtu%d.conf" % cycle)
            with open(path, "w") as f:
                f.write(sim_config(more=20 * cycle))
            endpoint = self.sim.endpoint
            self.sim = self.rig.start("sim%d" % cycle, [os.path.join(BIN, "zelk-rtu-sim"), "--tcp", endpoint,
                                                       "--config", path])
            self.sim.endpoint = endpoint
            self.rig.wait_message("DBIRTH", "rtu1", after=mark)
            self.wait_all(more=20 * cycle)
        self.check_every_record_once_or_repeated_with_its_key(allow_duplicates=False, more=20 * cycles)

    def test_broker_killed_during_downloads_loses_nothing(self):
        cycles = int(os.environ.get("ZELK_EDGE_HISTORY_CYCLES", "3"))
        self.rig.start_edge(self.node_config())
        for cycle in range(cycles):
            seen = len(self.historical())
            wait_for("some history", lambda: len(self.historical()) > seen or
                     len({k for *_, k in self.historical()}) >= len(expected_records()), limit=60, step=0.02)
            self.rig.stop_broker(signal.SIGKILL)
            self.rig.start_broker()
        self.wait_all(limit=90)
        dups = self.check_every_record_once_or_repeated_with_its_key(allow_duplicates=True)
        print("broker kills: %d, duplicates: %d" % (cycles, dups))

    def test_node_killed_during_a_download_loses_nothing(self):
        cycles = int(os.environ.get("ZELK_EDGE_HISTORY_CYCLES", "3"))
        config = self.node_config()
        for cycle in range(cycles):
            edge = self.rig.start_edge(config)
            seen = len(self.historical())
            wait_for("some history", lambda: len(self.historical()) > seen or
                     len({k for *_, k in self.historical()}) >= len(expected_records()), limit=60, step=0.02)
            edge.stop(signal.SIGKILL)
            self.rig.processes.remove(edge)
        self.rig.start_edge(config)
        self.wait_all(limit=90)
        dups = self.check_every_record_once_or_repeated_with_its_key(allow_duplicates=True)
        print("node kills: %d, duplicates: %d" % (cycles, dups))


class FullOutboxTest(HistoryCase):
    """The broker away: the outbox fills to its bound, the downloads wait, the RTU keeps the rest."""

    BOUND_MB = 0.01  # some 10 KiB: less than one table of the station's records

    def node_config(self, every_s=1):
        config = super().node_config(every_s)
        config = config.replace("[mqtt]\n", "outbox_max_mb = %s\n[mqtt]\nreplay_window_s = 0\n" % self.BOUND_MB, 1)
        return config

    def outbox(self):
        return self.rig.metric("zelk_edge_outbox_records"), self.rig.metric("zelk_edge_outbox_bytes")

    def test_a_full_outbox_pauses_the_download_and_loses_nothing(self):
        self.rig.stop_broker()
        self.rig.start_edge(self.node_config())
        wait_for("the metrics endpoint", lambda: self.rig._connects(self.rig.metrics_port))
        bound = self.BOUND_MB * 1024 * 1024
        wait_for("a full outbox", lambda: self.outbox()[1] >= bound, limit=30)
        held = self.outbox()
        # Downloads come every second; while the outbox is full none of them takes a record.
        polls = self.rig.metric("zelk_edge_station_polls_total", station="rtu1")
        wait_for("more polls", lambda: self.rig.metric("zelk_edge_station_polls_total", station="rtu1") > polls + 20,
                 limit=30)
        self.assertEqual(self.outbox(), held)
        self.assertLess(held[0], len(expected_records()))  # the RTU still holds the others
        self.assertEqual(self.historical(), [])
        print("outbox held at the bound: %d records, %d bytes (bound %d)" % (held[0], held[1], bound))

        # The broker back: the outbox drains, the downloads go on, each record arrives once.
        self.rig.start_broker()
        self.wait_all(limit=60)
        self.check_every_record_once_or_repeated_with_its_key(allow_duplicates=False)
        wait_for("an empty outbox", lambda: self.rig.metric("zelk_edge_outbox_records") == 0)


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


ALERTS = """[alerts 1]
alert = format=1 status=0x81 attribute=0x12 text="PUMP1   ..01/02/24 10:11:12 Started"
alert = format=1 status=0x40 attribute=0x03 text="PUMP1   ..01/02/24 10:11:13 Stopped"
alert = format=1 status=0x00 attribute=0x01 text="VALVE2  ..02/02/24 08:00:00 Opened"
slot 3 = format=1 status=0x80 attribute=0x05 text="TANK    ..03/02/24 09:30:00 High"
slot 4 = format=1 status=0x00 attribute=0x06 text="TANK    ..03/02/24 09:45:00 Normal"
"""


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
        self.assertEqual(first["properties"]["status"]["value"], 0x80)
        self.assertEqual(first["properties"]["attribute"]["value"], 0x12)
        self.assertEqual(first["timestamp"], local_ms(2024, 2, 1, 10, 11, 12))
        self.assertEqual(got["Alarms/1"]["properties"]["status"]["value"], 0x40)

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


if __name__ == "__main__":
    unittest.main()
