# The edge node end to end: real broker, real simulators, the real zelk-edge, read back through
# the independent Sparkplug decoder.
import os
import pwd
import signal
import socket
import subprocess
import time
import unittest

from edge_rig import Rig, free_port, metric_by_name, station, tag, wait_for

# Values the simulator starts with, and what the decoder must show for them.
SIM_VALUES = ["--register", "1:0x100=42", "--register", "1:0x101=0xFFFE", "--bit", "1:5=1",
              "--register", "1:0x200=0x4049", "--register", "1:0x201=0x0FDB",
              "--register", "1:0x300=0x0001", "--register", "1:0x301=0x0002",
              "--register", "1:0x302=0xFFFF", "--register", "1:0x303=0xFFF0"]
TAGS = [tag("level", 0x100, "word", '  writable = true\n'),
        tag("offset", 0x101, "word", '  as = "int16"\n'),
        tag("running", 5, "bit", '  writable = true\n'),
        tag("flow", 0x200, "dword", '  as = "float"\n'),
        tag("count", 0x300, "dword"),
        tag("delta", 0x302, "dword", '  as = "int32"\n'),
        tag("fixed", 0x110, "word")]
EXPECTED = {"level": ("UInt16", 42), "offset": ("Int16", -2), "running": ("Boolean", True),
            "flow": ("Float", 3.1415927410125732), "count": ("UInt32", 0x00010002),
            "delta": ("Int32", -16), "fixed": ("UInt16", 0)}


class EdgeTest(unittest.TestCase):
    def setUp(self):
        self.rig = Rig()
        self.addCleanup(self.rig.close)
        self.rig.start_broker()
        self.rig.start_decoder()

    def tcp_node(self, sim, tags=TAGS, extra_stations="", poll_ms=100):
        lines = '[[line]]\nname = "lan"\ntcp = "%s"\nretries = 1\n' % sim.endpoint
        return self.rig.node_config(lines, station("rtu1", "lan", 1, tags, poll_ms=poll_ms) + extra_stations)

    def births(self, after=0):
        nbirth = self.rig.wait_message("NBIRTH", after=after)
        dbirth = self.rig.wait_message("DBIRTH", "rtu1", after=after)
        return nbirth, dbirth

    def check_birth_values(self, dbirth):
        got = {m["name"]: (m["type"], m["value"]) for m in dbirth["payload"]["metrics"]}
        self.assertEqual(got, EXPECTED)
        for m in dbirth["payload"]["metrics"]:
            self.assertEqual(m["properties"]["Quality"]["value"], 192, m)
        aliases = [m["alias"] for m in dbirth["payload"]["metrics"]]
        self.assertEqual(len(set(aliases)), len(aliases))

    def test_births_then_one_change_as_ddata_then_rebirth_and_clean_stop(self):
        sim = self.rig.start_tcp_sim("sim", SIM_VALUES)
        edge = self.rig.start_edge(self.tcp_node(sim))
        nbirth, dbirth = self.births()
        bd = metric_by_name(nbirth, "bdSeq")
        self.assertEqual((bd["type"], bd["value"]), ("Int64", 0))
        rebirth = metric_by_name(nbirth, "Node Control/Rebirth")
        self.assertEqual((rebirth["type"], rebirth["value"]), ("Boolean", False))
        self.assertEqual(nbirth["payload"]["seq"], 0)
        self.check_birth_values(dbirth)
        level = metric_by_name(dbirth, "level")["alias"]

        # One register changed in the running simulator: one DDATA, that alias only.
        mark = self.rig.mark()
        self.rig.orvan("--tcp", sim.endpoint, "write-abs", "word", "0x100", "1234")
        ddata = self.rig.wait_message("DDATA", "rtu1", after=mark)
        self.assertEqual([(m["alias"], m["value"]) for m in ddata["payload"]["metrics"]], [(level, 1234)])
        self.assertNotIn("name", ddata["payload"]["metrics"][0])
        # Several polls later still only that one DDATA.
        polls = self.rig.metric("zelk_edge_station_polls_total", station="rtu1")
        wait_for("more polls", lambda: self.rig.metric("zelk_edge_station_polls_total", station="rtu1") > polls + 10)
        self.assertEqual(len(self.rig.messages("DDATA", "rtu1", after=mark)), 1)

        # Rebirth on NCMD: NBIRTH with the same bdSeq, DBIRTH again with the new value.
        mark = self.rig.mark()
        self.rig.command("spBv1.0/test/NCMD/edge1", "Node Control/Rebirth:Boolean:true")
        nbirth2, dbirth2 = self.births(after=mark)
        self.assertEqual(metric_by_name(nbirth2, "bdSeq")["value"], 0)
        self.assertEqual(nbirth2["payload"]["seq"], 0)
        self.assertEqual(metric_by_name(dbirth2, "level")["value"], 1234)
        self.assertEqual(dbirth2["payload"]["seq"], 1)

        # SIGTERM: DDEATH, NDEATH with the connection's bdSeq, status 0.
        mark = self.rig.mark()
        self.assertEqual(edge.stop(signal.SIGTERM), 0)
        self.rig.wait_message("DDEATH", "rtu1", after=mark)
        ndeath = self.rig.wait_message("NDEATH", after=mark)
        self.assertEqual(metric_by_name(ndeath, "bdSeq")["value"], 0)
        seqs = [m["payload"]["seq"] for m in self.rig.decoded() if m.get("kind") in ("NBIRTH", "DBIRTH", "DDATA", "DDEATH")]
        for a, b in zip(seqs, seqs[1:]):
            self.assertIn(b, ((a + 1) % 256, 0), seqs)

    def test_dcmd_write_allowed_refused_by_tag_and_by_range(self):
        sim = self.rig.start_tcp_sim("sim", SIM_VALUES)
        self.rig.start_edge(self.tcp_node(sim))
        _, dbirth = self.births()
        alias = {m["name"]: m["alias"] for m in dbirth["payload"]["metrics"]}
        topic = "spBv1.0/test/DCMD/edge1/rtu1"

        mark = self.rig.mark()
        self.rig.command(topic, "level:UInt16:777")
        ddata = self.rig.wait_message("DDATA", "rtu1", after=mark)
        self.assertEqual([(m["alias"], m["value"]) for m in ddata["payload"]["metrics"]], [(alias["level"], 777)])
        self.assertIn("777", self.rig.orvan("--tcp", sim.endpoint, "read-abs", "word", "0x100"))

        # A bit written by alias.
        mark = self.rig.mark()
        self.rig.command(topic, "#%d:Boolean:false" % alias["running"])
        ddata = self.rig.wait_message("DDATA", "rtu1", after=mark)
        self.assertEqual([(m["alias"], m["value"]) for m in ddata["payload"]["metrics"]], [(alias["running"], False)])

        for metric, why in (("offset:Int16:5", "tag offset refused: the tag is not writable"),
                            ("level:UInt32:70000", "tag level refused: 70000 is out of range 0..65535"),
                            ("nosuch:UInt16:1", "'nosuch' refused: no such tag")):
            self.rig.command(topic, metric)
            wait_for(why, lambda: why in self.rig.edge.text())
        # Nothing reached the RTU: its values are those it had.
        self.assertIn("65534", self.rig.orvan("--tcp", sim.endpoint, "read-abs", "word", "0x101"))
        self.assertIn("777", self.rig.orvan("--tcp", sim.endpoint, "read-abs", "word", "0x100"))
        self.assertEqual(self.rig.metric("zelk_edge_writes_refused_total"), 3)
        self.assertEqual([m for m in self.rig.messages("DDATA", "rtu1", after=mark)
                          if any(x["alias"] != alias["running"] for x in m["payload"]["metrics"])], [])

    def test_station_gone_silent_is_stale_then_dead_and_born_again_on_its_return(self):
        sim = self.rig.start_pty_sim("sim", ["--station", "1"] + SIM_VALUES)
        lines = '[[line]]\nname = "rs485"\nserial = "%s"\nbaud = 19200\ntimeout_ms = 200\nretries = 1\n' % sim.device
        self.rig.start_edge(self.rig.node_config(lines, station("rtu1", "rs485", 1, TAGS, offline_after=3)))
        _, dbirth = self.births()
        self.check_birth_values(dbirth)

        mark = self.rig.mark()
        sim.send(signal.SIGSTOP)
        stale = self.rig.wait_message("DDATA", "rtu1", after=mark)
        self.assertEqual(sorted(m["properties"]["Quality"]["value"] for m in stale["payload"]["metrics"]),
                         [500] * len(TAGS))
        self.rig.wait_message("DDEATH", "rtu1", after=mark)
        wait_for("station offline in the log", lambda: "station rtu1 offline" in self.rig.edge.text())
        self.assertEqual(self.rig.metric("zelk_edge_station_state", station="rtu1"), 2)

        mark = self.rig.mark()
        sim.send(signal.SIGCONT)
        back = self.rig.wait_message("DBIRTH", "rtu1", after=mark)
        self.check_birth_values(back)

    def test_a_dead_station_does_not_slow_the_live_one_on_its_line(self):
        sim = self.rig.start_pty_sim("sim", ["--station", "1", "--no-any-station"] + SIM_VALUES)
        lines = '[[line]]\nname = "rs485"\nserial = "%s"\nbaud = 19200\ntimeout_ms = 250\nretries = 2\n' % sim.device
        # Station 9 never answers: 250 ms per attempt against a live station polled every
        # 100 ms; polled as a live one (two attempts each time) it would take most of the line.
        dead = station("dead9", "rs485", 9, [tag("x", 0x100, "word")], poll_ms=100, offline_after=1,
                       reprobe_max_s=4)
        self.rig.start_edge(self.rig.node_config(lines, station("rtu1", "rs485", 1, TAGS) + dead))
        self.births()
        wait_for("dead9 offline", lambda: self.rig.metric("zelk_edge_station_state", station="dead9") == 2)
        # Probes at 1, 2 and 4 s: then one probe per 4 s.
        wait_for("the back-off at its limit",
                 lambda: self.rig.metric("zelk_edge_station_requests_total", station="dead9") >= 5)
        start = time.monotonic()
        before = self.rig.metric("zelk_edge_station_polls_total", station="rtu1")
        dead_before = self.rig.metric("zelk_edge_station_requests_total", station="dead9")
        wait_for("an 8 s window", lambda: time.monotonic() - start >= 8.0, limit=15)
        polls = self.rig.metric("zelk_edge_station_polls_total", station="rtu1") - before
        elapsed = time.monotonic() - start
        dead_probes = self.rig.metric("zelk_edge_station_requests_total", station="dead9") - dead_before
        # One probe (one attempt, one time-out) per back-off period, and the live station keeps
        # at least 85% of its rate (two probes cost 500 ms of 8000).
        self.assertLessEqual(dead_probes, 3)
        self.assertGreaterEqual(polls, 0.85 * elapsed * 10, "rtu1 polled %d times in %.1f s" % (polls, elapsed))

    def test_node_killed_leaves_its_death_certificate_and_the_broker_restart_brings_births(self):
        sim = self.rig.start_tcp_sim("sim", SIM_VALUES)
        self.rig.start_edge(self.tcp_node(sim))
        nbirth, _ = self.births()
        self.assertEqual(metric_by_name(nbirth, "bdSeq")["value"], 0)

        # Broker restart: the node connects again with the next bdSeq and is born again.
        self.rig.stop_broker()
        wait_for("the node to see the broker gone",
                 lambda: "broker connection lost" in self.rig.edge.text())
        mark = self.rig.mark()
        self.rig.start_broker()
        nbirth2 = self.rig.wait_message("NBIRTH", after=mark)
        self.assertEqual(metric_by_name(nbirth2, "bdSeq")["value"], 1)
        self.check_birth_values(self.rig.wait_message("DBIRTH", "rtu1", after=mark))

        # SIGKILL: the broker publishes the will, the NDEATH of that connection's bdSeq.
        mark = self.rig.mark()
        self.rig.edge.stop(signal.SIGKILL)
        ndeath = self.rig.wait_message("NDEATH", after=mark, limit=30)
        self.assertEqual(metric_by_name(ndeath, "bdSeq")["value"], 1)

        # The next run takes the next bdSeq from the state file.
        mark = self.rig.mark()
        self.rig.start_edge(self.tcp_node(sim))
        nbirth3 = self.rig.wait_message("NBIRTH", after=mark)
        self.assertEqual(metric_by_name(nbirth3, "bdSeq")["value"], 2)


    def test_births_wait_for_the_primary_host_online(self):
        sim = self.rig.start_tcp_sim("sim", SIM_VALUES)
        lines = '[[line]]\nname = "lan"\ntcp = "%s"\nretries = 1\n' % sim.endpoint
        self.rig.start_edge(self.rig.node_config(lines, station("rtu1", "lan", 1, TAGS),
                                                 extra='primary_host = "scada"\n'))
        wait_for("the wait for the host", lambda: "waiting for host scada" in self.rig.edge.text())
        wait_for("rtu1 polled", lambda: self.rig.metric("zelk_edge_station_polls_total", station="rtu1") >= 5)
        self.assertEqual(self.rig.messages("NBIRTH"), [])
        self.rig.host_state("scada", True)
        self.check_birth_values(self.births()[1])
        # The host goes offline: nothing more is published, however the values change.
        self.rig.host_state("scada", False)
        wait_for("host offline in the log", lambda: "host scada offline" in self.rig.edge.text())
        mark = self.rig.mark()
        self.rig.orvan("--tcp", sim.endpoint, "write-abs", "word", "0x100", "4321")
        polls = self.rig.metric("zelk_edge_station_polls_total", station="rtu1")
        wait_for("more polls", lambda: self.rig.metric("zelk_edge_station_polls_total", station="rtu1") > polls + 5)
        self.assertEqual([m["kind"] for m in self.rig.decoded()[mark:] if m.get("kind") != "STATE"], [])
        # Back online: births again, with the value of the meantime.
        self.rig.host_state("scada", True)
        self.assertEqual(metric_by_name(self.births(after=mark)[1], "level")["value"], 4321)

    def test_tls_with_a_user_and_a_password_file(self):
        rig = self.rig
        run = lambda *a: subprocess.run(a, check=True, capture_output=True, cwd=rig.dir, timeout=60)
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=test CA",
            "-keyout", "ca.key", "-out", "ca.pem")
        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
            "-keyout", "server.key", "-out", "server.csr")
        with open(rig.path("san.ext"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\n")
        run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "2", "-extfile", "san.ext", "-out", "server.pem")
        run("mosquitto_passwd", "-b", "-c", "users", "edge1", "s3cret-pw")
        # A second broker: a TLS listener that wants a user and a password, and a plain one on
        # which the decoder subscribes.
        tls_port, plain_port = free_port(), free_port()
        with open(rig.path("tls.conf"), "w") as f:
            # Started by root, mosquitto would drop to its own user, who cannot read the
            # test's directory.
            f.write("user %s\nper_listener_settings true\n" % pwd.getpwuid(os.getuid()).pw_name +
                    "listener %d 127.0.0.1\ncafile %s\ncertfile %s\nkeyfile %s\n"
                    "allow_anonymous false\npassword_file %s\n"
                    "listener %d 127.0.0.1\nallow_anonymous true\n" %
                    (tls_port, rig.path("ca.pem"), rig.path("server.pem"), rig.path("server.key"),
                     rig.path("users"), plain_port))
        rig.start("tls-broker", ["mosquitto", "-c", rig.path("tls.conf")])
        wait_for("the TLS broker", lambda: rig._connects(plain_port) and rig._connects(tls_port))
        rig.broker_port = plain_port
        rig.decoded_path = rig.path("decoded-tls.jsonl")
        rig.start_decoder()
        with open(rig.path("password"), "w") as f:
            f.write("s3cret-pw\n")
        sim = rig.start_tcp_sim("sim", SIM_VALUES)
        extra = ('username = "edge1"\npassword_file = "%s"\nca_file = "%s"\n' %
                 (rig.path("password"), rig.path("ca.pem")))
        config = self.tcp_node(sim).replace('url = "tcp://127.0.0.1:%d"' % plain_port,
                                            'url = "ssl://127.0.0.1:%d"' % tls_port)
        config = config.replace("[metrics]", extra + "[metrics]")
        edge = rig.start_edge(config)
        self.check_birth_values(self.births()[1])
        self.assertEqual(edge.stop(signal.SIGTERM), 0)
        self.assertNotIn("s3cret", edge.text())
        # A wrong password: refused by the broker, said so once, no births.
        with open(rig.path("password"), "w") as f:
            f.write("wrong\n")
        mark = rig.mark()
        edge = rig.start_edge(config)
        wait_for("the refusal", lambda: "the broker refused: " in edge.text())
        self.assertEqual(rig.messages("NBIRTH", after=mark), [])

    def test_systemd_hears_ready_and_the_watchdog(self):
        sim = self.rig.start_tcp_sim("sim", SIM_VALUES)
        path = self.rig.path("notify.sock")
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(sock.close)
        sock.bind(path)
        sock.settimeout(10)
        # As systemd runs a Type=notify unit with WatchdogSec=0.4: pats every 200 ms.
        os.environ["NOTIFY_SOCKET"] = path
        os.environ["WATCHDOG_USEC"] = "400000"
        try:
            edge = self.rig.start_edge(self.tcp_node(sim))
        finally:
            del os.environ["NOTIFY_SOCKET"], os.environ["WATCHDOG_USEC"]
        got = [sock.recv(256).decode() for _ in range(4)]
        self.assertEqual(got[0], "READY=1")
        self.assertEqual(got[1:], ["WATCHDOG=1"] * 3)
        self.assertEqual(edge.stop(signal.SIGTERM), 0)
        rest = []
        while True:
            try:
                rest.append(sock.recv(256).decode())
            except socket.timeout:
                break
            if rest[-1] == "STOPPING=1":
                break
        self.assertIn("STOPPING=1", rest)


class ConfigCheckTest(unittest.TestCase):
    def test_every_error_is_named_with_file_line_and_key(self):
        rig = Rig()
        self.addCleanup(rig.close)
        path = rig.write_config('''[node]
group = "g"
[mqtt]
url = "http://x"
password = "secret"
[[line]]
name = "a"
serial = "/dev/null"
parity = "Q"
[[station]]
name = "s1"
line = "b"
address = 300
bogus = 1
  [[station.tag]]
  name = "t"
  address = 1
  kind = "float"
  [[station.tag]]
  name = "u"
  address = 2
  kind = "word"
  as = "float"
''', "bad.toml")
        out = subprocess.run([os.path.join(os.environ["ZELK_BIN_DIR"], "zelk-edge"), "--check", "--config", path],
                             capture_output=True, text=True, timeout=30, env=rig.env())
        self.assertEqual(out.returncode, 1)
        expected = [
            "bad.toml:1: node.name: missing (a text is required)",
            "bad.toml:4: mqtt.url: 'http://x' is not tcp://HOST:PORT or ssl://HOST:PORT",
            "bad.toml:5: mqtt.password: a password is never written in this file",
            "bad.toml:9: line[1].parity: 'Q' is not N, O, E, M or S",
            "bad.toml:12: station[1].line: no [[line]] is named 'b'",
            "bad.toml:13: station[1].address: 300 is out of range 1..247",
            "bad.toml:14: station[1].bogus: unknown key",
            "bad.toml:18: station[1].tag[1].kind: 'float' is not bit, word or dword",
            "bad.toml:23: station[1].tag[2].as: 'float' does not fit kind word",
        ]
        lines = out.stderr.splitlines()
        for e in expected:
            self.assertTrue(any(line.startswith(path[:-len("bad.toml")] + e) for line in lines),
                            "%s not in:\n%s" % (e, out.stderr))
        self.assertEqual(len(lines), len(expected) + 1, out.stderr)  # and the count line
        self.assertNotIn("secret", out.stderr)


if __name__ == "__main__":
    unittest.main()
