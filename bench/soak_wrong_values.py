#!/usr/bin/env python3
"""Soak of the ZELK driver on a faulty line: an independent Modbus RTU slave on a pty, written
here, answers zelk-iohost's reads and spoils about a third of its answers the way real lines do.

Every read of the slave gets a serial number. A tag is two holding registers at 10*k: the first
holds 10*k (which tag), the second the serial number of the request being answered (values change
with every request). The slave knows which answer belongs to which request, so each value that
zelk-iohost reports with status 0x0000 is checked: the first register must be the tag's own, the
serial must be that of a request that read this tag and was sent after the tag's previous report
(no other tag's value, no older value). Prints "W wrong of G good values" and the fault counts;
exit status 0 when W is 0 and G is not, 1 otherwise, 2 on a setup failure.

Examples:
  bench/soak_wrong_values.py --iohost build/native/bin/zelk-iohost --seconds 60
  bench/soak_wrong_values.py --iohost build/native/bin/zelk-iohost --seconds 900 --fault-rate 0.33
"""

import argparse
import os
import random
import select
import signal
import subprocess
import sys
import time
import tty

FAULTS = [
    "badcrc",             # the check bytes are wrong
    "truncate",           # the answer stops short
    "noise_first",        # noise that starts with the slave address, then the answer
    "other_slave_first",  # slave 2's answer of the same shape, then ours
    "broken_copy_first",  # a copy with a bad CRC, then the answer
    "wrong_function",     # another function code, good CRC
    "count_plus_2",       # a byte count 2 too large, good CRC
    "count_minus_2",      # a byte count 2 too small, good CRC
    "exception",          # exception 4
    "silence",            # no answer
    "late",               # the answer only, 1.05 to the late factor times the time-out late
    "line_drop",          # nothing is answered for two seconds
]
# With --duplicates: the answer, then the same answer again 30 ms later (a repeater, an echo).
# No quiet follows an accepted answer, so the copy can meet the next frame: a remaining risk.
DUPLICATE = "twice"


def crc16(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def with_crc(pdu):
    c = crc16(pdu)
    return bytes(pdu) + bytes([c & 0xFF, c >> 8])


class Slave:
    def __init__(self, args, rng):
        self.args = args
        self.rng = rng
        self.serial = 0
        self.requests = {}  # serial & 0xFFFF -> (start, quantity)
        self.outgoing = []  # (due, sequence, bytes), sent in due order
        self.sequence = 0
        self.drop_until = 0.0
        self.faults = FAULTS + ([DUPLICATE] if args.duplicates else [])
        self.fault_counts = {f: 0 for f in self.faults}
        self.buffer = b""
        self.log = None

    def put(self, delay_s, data):
        self.sequence += 1
        self.outgoing.append((time.monotonic() + delay_s, self.sequence, data))
        self.outgoing.sort()

    def registers(self, start, quantity):
        values = []
        for a in range(start, start + quantity):
            values.append(a if a % 10 == 0 else (self.serial & 0xFFFF if a % 10 == 1 else 0))
        return values

    def answer_pdu(self, slave, function, start, quantity):
        if function in (1, 2):
            data = bytes((quantity + 7) // 8)
        else:
            data = b"".join(v.to_bytes(2, "big") for v in self.registers(start, quantity))
        return bytes([slave, function, len(data)]) + data

    def take_requests(self):
        while len(self.buffer) >= 8:
            frame = self.buffer[:8]
            if crc16(frame[:6]) != (frame[6] | frame[7] << 8):
                self.buffer = self.buffer[1:]  # not a request frame: resynchronise
                continue
            self.buffer = self.buffer[8:]
            self.handle(frame)

    def handle(self, frame):
        slave, function = frame[0], frame[1]
        start, quantity = frame[2] << 8 | frame[3], frame[4] << 8 | frame[5]
        if slave != 1 or function not in (1, 2, 3, 4):
            return
        now = time.monotonic()
        if now < self.drop_until:
            return
        self.serial += 1
        self.requests[self.serial & 0xFFFF] = (start, quantity)
        if self.log:
            self.log.write("%d request %d %d %d\n" % (self.serial, function, start, quantity))
        pdu = self.answer_pdu(slave, function, start, quantity)
        genuine = with_crc(pdu)
        gap = 0.005 + len(genuine) * 11.0 / self.args.baud
        if function in (1, 2) or self.rng.random() >= self.args.fault_rate:
            self.put(gap, genuine)
            return
        fault = self.rng.choice(self.faults)
        self.fault_counts[fault] += 1
        timeout = self.args.timeout_ms / 1000.0
        if fault == "badcrc":
            self.put(gap, genuine[:-1] + bytes([genuine[-1] ^ 0xFF]))
        elif fault == "truncate":
            self.put(gap, genuine[: self.rng.randint(1, len(genuine) - 1)])
        elif fault == "noise_first":
            noise = bytes([1] + [self.rng.randrange(256) for _ in range(self.rng.randint(1, 8))])
            self.put(gap, noise)
            self.put(gap + 0.03, genuine)
        elif fault == "other_slave_first":
            self.put(gap, with_crc(bytes([2]) + pdu[1:]))
            self.put(gap + 0.03, genuine)
        elif fault == "broken_copy_first":
            self.put(gap, genuine[:-2] + bytes([genuine[-2] ^ 0x55, genuine[-1]]))
            self.put(gap + 0.03, genuine)
        elif fault == "wrong_function":
            self.put(gap, with_crc(bytes([slave, function ^ 0x07]) + pdu[2:]))
        elif fault == "count_plus_2":
            self.put(gap, with_crc(bytes([slave, function, pdu[2] + 2]) + pdu[3:] + b"\x00\x00"))
        elif fault == "count_minus_2":
            self.put(gap, with_crc(bytes([slave, function, pdu[2] - 2]) + pdu[3:-2]))
        elif fault == "exception":
            self.put(gap, with_crc(bytes([slave, function | 0x80, 4])))
        elif fault == "silence":
            pass
        elif fault == "late":
            self.put(timeout * self.rng.uniform(1.05, self.args.late_factor), genuine)
        elif fault == "twice":
            self.put(gap, genuine)
            self.put(gap + 0.03, genuine)
        elif fault == "line_drop":
            self.drop_until = now + 2.0

    def due_bytes(self):
        now = time.monotonic()
        out = b""
        while self.outgoing and self.outgoing[0][0] <= now:
            out += self.outgoing.pop(0)[2]
        return out

    def next_due(self):
        return self.outgoing[0][0] - time.monotonic() if self.outgoing else 0.05


class Checker:
    def __init__(self, slave):
        self.slave = slave
        self.good = 0
        self.wrong = 0
        self.failed = 0
        self.oldest = {}  # tag base register -> the least serial its next value may carry
        self.examples = []

    def line(self, text):
        fields = text.strip().split(",")
        if len(fields) < 7 or fields[0] != "read":
            return
        base = int(fields[3].split(":")[0]) - 400001
        floor = self.oldest.get(base, 1)
        # The tag's next request goes out after this report.
        self.oldest[base] = self.slave.serial + 1
        if fields[5] != "0x0000":
            self.failed += 1
            return
        self.good += 1
        values = [int(v) for v in fields[4].split()]
        serial = values[1] if len(values) > 1 else -1
        request = self.slave.requests.get(serial)
        newer = (serial - floor) % 65536 < 32768
        covers = request is not None and request[0] <= base and base + 2 <= sum(request)
        if values[0] != base or not newer or not covers:
            self.wrong += 1
            if len(self.examples) < 10:
                self.examples.append(text.strip())


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        epilog="\n".join(__doc__.split("\n\n")[1:]),
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument("--iohost", required=True, help="the zelk-iohost program")
    parser.add_argument("--seconds", type=float, default=60.0, help="length of the run (60)")
    parser.add_argument("--tags", type=int, default=12, help="tags of 2 registers (12)")
    parser.add_argument("--fault-rate", type=float, default=0.33, help="share of faulted answers")
    parser.add_argument("--late-factor", type=float, default=3.0,
                        help="latest late answer, in response time-outs (3.0: the guard's)")
    parser.add_argument("--timeout-ms", type=int, default=1000, help="the driver's time-out")
    parser.add_argument("--baud", type=int, default=9600, help="line speed the slave paces at")
    parser.add_argument("--seed", type=int, default=1, help="random seed")
    parser.add_argument("--duplicates", action="store_true",
                        help="also send some answers twice (a risk the driver does not cover)")
    parser.add_argument("--ini", help="ini file for zelk-iohost")
    parser.add_argument("--log", help="write every line of zelk-iohost here, with the slave's serial")
    parser.add_argument("--version", action="version", version="soak_wrong_values 1.0")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    master, slave_fd = os.openpty()
    tty.setraw(slave_fd)
    command = [args.iohost, "--port", os.ttyname(slave_fd), "--unit", "1", "--csv", "--quiet",
               "--scan-ms", "100", "--scans", "0", "--reprobe-interval", "2"]
    if args.ini:
        command += ["--ini", args.ini]
    for k in range(args.tags):
        command += ["--tag", "4%05d:int[2]" % (10 * k + 1)]
    try:
        host = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    except OSError as e:
        print("cannot start %s: %s" % (args.iohost, e), file=sys.stderr)
        return 2
    slave = Slave(args, rng)
    checker = Checker(slave)
    log = open(args.log, "w") if args.log else None
    slave.log = log
    end = time.monotonic() + args.seconds
    pending = b""
    out_fd = host.stdout.fileno()
    stopped = False
    while True:
        now = time.monotonic()
        if now >= end and not stopped:
            host.send_signal(signal.SIGINT)
            stopped = True
        if stopped and host.poll() is not None:
            break
        if stopped and now > end + 10:
            host.kill()
            break
        wait = max(0.0, min(slave.next_due(), 0.05))
        readable, _, _ = select.select([master, out_fd], [], [], wait)
        # zelk-iohost prints a scan's lines before it queues the next scan's reads: its lines are
        # taken first (all that are there), so a request is never counted before a report that
        # was printed ahead of it.
        while out_fd in readable:
            chunk = os.read(out_fd, 65536)
            if not chunk:
                break
            pending += chunk
            while b"\n" in pending:
                text, pending = pending.split(b"\n", 1)
                if log:
                    log.write("%d %s\n" % (slave.serial, text.decode(errors="replace")))
                checker.line(text.decode(errors="replace"))
            readable, _, _ = select.select([out_fd], [], [], 0)
        if master in readable or select.select([master], [], [], 0)[0]:
            try:
                slave.buffer += os.read(master, 512)
            except OSError:
                pass
            slave.take_requests()
        data = slave.due_bytes()
        if data:
            try:
                os.write(master, data)
            except OSError:
                pass
    for text in pending.decode(errors="replace").splitlines():
        checker.line(text)
    faults = sum(slave.fault_counts.values())
    print("%d wrong of %d good values" % (checker.wrong, checker.good))
    print("%d failed reads, %d requests, %d faulted answers: %s" % (
        checker.failed, slave.serial, faults,
        ", ".join("%s %d" % (f, n) for f, n in slave.fault_counts.items())))
    for example in checker.examples:
        print("wrong: " + example)
    return 0 if checker.wrong == 0 and checker.good > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
