#!/usr/bin/python3
"""Independent check of the command-line protdirinit: it updates protocol directory files built
here byte by byte, and dbfread (a dBase reader nobody in this project wrote) must list the
records and show the ZELK record with the expected fields.

usage: dbfread_check.py PROTDIRINIT OUTPUT_DIR
"""
import os
import shutil
import struct
import subprocess
import sys

try:
    import dbfread
except ImportError:
    sys.exit("dbfread is not installed for " + sys.executable + " (Debian: python3-dbfread)")

FIELDS = [("TAG", 16), ("FILE", 16), ("BITBLOCK", 10), ("MAXLENGTH", 10), ("OPTIONS", 12)]
EXPECTED_ZELK = {"TAG": "ZELK", "FILE": "ZELK", "BITBLOCK": "       400",
                 "MAXLENGTH": "      2000", "OPTIONS": "0x37f"}
SUCCESS = ("Protdir.dbf succesfully updated !\n\nTAG                   = ZELK\n"
           "FILE                   = ZELK\nBITBLOCK         = 400\n"
           "MAXLENGTH    = 2000\nOPTIONS          = 0x37f\n")


def dbf_bytes(rows, end_mark=True, record_length=65):
    """A dBase III table with the five character fields; rows are (flag, [values])."""
    header = struct.pack("<BBBBIHH20x", 0x03, 99, 5, 10, len(rows), 193, record_length)
    for name, size in FIELDS:
        header += struct.pack("<11sc4xBB14x", name.encode(), b"C", size, 0)
    header += b"\r"
    assert len(header) == 193
    body = b""
    for flag, values in rows:
        body += flag.encode()
        for (_, size), value in zip(FIELDS, values):
            body += value.encode().ljust(size, b" ")[:size]
    return header + body + (b"\x1a" if end_mark else b"")


ROWS_AB = [(" ", ["MODNET", "MODNET", "400", "2000", "0x0"]),
           (" ", ["ABCIP", "ABCIP", "16", "100", ""])]

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def records(path):
    table = dbfread.DBF(path, encoding="cp1252", ignore_missing_memofile=True)
    check([f.name for f in table.fields] == [n for n, _ in FIELDS],
          os.path.basename(os.path.dirname(path)) + ": the five fields are listed")
    return len(table), [dict(r) for r in table]


def header_numbers(path):
    """The header's record count (bytes 4-5), header length (bytes 8-9) and record length
    (bytes 10-11), read here from the file's bytes, and the file's length."""
    with open(path, "rb") as f:
        data = f.read()
    count, = struct.unpack_from("<H", data, 4)
    header_length, record_length = struct.unpack_from("<HH", data, 8)
    return count, header_length, record_length, len(data)


def check_header(name, path, records):
    """The header counts `records` records of 65 bytes, and the file holds them and the end
    mark."""
    count, header_length, record_length, size = header_numbers(path)
    check(count == records, f"{name}: bytes 4-5 count {records} records (got {count})")
    check(record_length == 65, f"{name}: bytes 10-11 give records of 65 bytes (got {record_length})")
    check(size == header_length + record_length * count + 1,
          f"{name}: the file holds the counted records and the end mark ({size} bytes)")


def run(tool, args, env=None):
    p = subprocess.run([tool] + args, capture_output=True, text=True, env=env)
    return p.returncode, p.stdout, p.stderr


def case_dir(out, name):
    d = os.path.join(out, name)
    os.makedirs(d)
    return d


def expect_updated(name, out, tool, rows, end_mark, expected_tags, args=None, env=None):
    d = case_dir(out, name)
    path = os.path.join(d, "Protdir.dbf")
    with open(path, "wb") as f:
        f.write(dbf_bytes(rows, end_mark))
    status, stdout, stderr = run(tool, args(d) if args else [path], env(d) if env else None)
    check(status == 0, f"{name}: exit status 0 (got {status}, {stderr.strip()!r})")
    check(stdout == SUCCESS, f"{name}: success text printed")
    count, listed = records(path)
    print(f"     {name}: {count} records: " +
          "; ".join("|".join(r.values()) for r in listed))
    check(count == len(expected_tags), f"{name}: dbfread lists {len(expected_tags)} records")
    check_header(name, path, len(expected_tags))
    check([r["TAG"] for r in listed] == expected_tags, f"{name}: TAGs {expected_tags}")
    zelk = [r for r in listed if r["TAG"] == "ZELK"]
    check(len(zelk) == 1 and zelk[0] == EXPECTED_ZELK, f"{name}: ZELK record fields {EXPECTED_ZELK}")
    backup = os.path.join(d, "Protdirold.dbf")
    backup_count, _ = records(backup)
    check(backup_count == len(rows), f"{name}: Protdirold.dbf holds the {len(rows)} earlier records")
    if end_mark:
        check_header(name + " backup", backup, len(rows))


def main():
    tool, out = sys.argv[1], sys.argv[2]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)

    expect_updated("append", out, tool, ROWS_AB, True, ["MODNET", "ABCIP", "ZELK"])
    lower = [ROWS_AB[0], (" ", ["zelk", "OLD", "1", "2", "0x123456789ab"]), ROWS_AB[1]]
    expect_updated("rewrite", out, tool, lower, True, ["MODNET", "ZELK", "ABCIP"])
    zel = [(" ", ["ZEL", "ZEL", "", "", ""])] + ROWS_AB
    expect_updated("zel", out, tool, zel, True, ["ZEL", "MODNET", "ABCIP", "ZELK"])
    expect_updated("no-end-mark", out, tool, ROWS_AB, False, ["MODNET", "ABCIP", "ZELK"])

    def ini_args(d):
        ini = os.path.join(d, "my.ini")
        with open(ini, "w") as f:
            f.write("[CTEDIT]\r\nBIN=" + d + "\r\n")
        return ["--ini", ini]
    expect_updated("ini", out, tool, ROWS_AB, True, ["MODNET", "ABCIP", "ZELK"], ini_args)

    def windows_directory(d):
        # citect.ini in the Windows directory ($WINDIR) names d as the BIN directory.
        windir = os.path.join(d, "windows")
        os.makedirs(windir)
        with open(os.path.join(windir, "citect.ini"), "w") as f:
            f.write("[CTEDIT]\r\nBIN=" + d + "\r\n")
        return dict(os.environ, WINDIR=windir)
    expect_updated("windows-directory", out, tool, ROWS_AB, True, ["MODNET", "ABCIP", "ZELK"],
                   lambda d: [], windows_directory)

    d = case_dir(out, "record-length-66")
    path = os.path.join(d, "Protdir.dbf")
    bad = dbf_bytes(ROWS_AB, True, 66)
    with open(path, "wb") as f:
        f.write(bad)
    status, stdout, stderr = run(tool, [path])
    check(status == 1, f"record-length-66: exit status 1 (got {status})")
    check(stderr == "Cannot update Protdir.dbf!\n", "record-length-66: refusal text")
    with open(path, "rb") as f:
        check(f.read() == bad, "record-length-66: file untouched")
    with open(os.path.join(d, "Protdirold.dbf"), "rb") as f:
        check(f.read() == bad, "record-length-66: backup written")

    if failures:
        sys.exit(f"{len(failures)} check(s) failed")


if __name__ == "__main__":
    main()
