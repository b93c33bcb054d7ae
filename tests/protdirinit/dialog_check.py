#!/usr/bin/python3
"""Drives the Windows dialog of protdirinit under wine on a virtual X server: browses to a
Protdir.dbf, clicks Update, answers the success box, and checks the file with dbfread.
Screenshots of each step go into OUTPUT_DIR. Run it inside an X server (xvfb-run).

usage: dialog_check.py PROTDIRINIT_EXE OUTPUT_DIR WINE_PREFIX
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dbfread_check import ROWS_AB, EXPECTED_ZELK, dbf_bytes  # noqa: E402
import dbfread  # noqa: E402

FORM_CAPTION = "ZELK Protdir.dbf update"
OPEN_DIALOG_TITLE = "Protdir.dbf"
SUCCESS_CAPTION = "Information"
# Control centres in the form's client area.
SPEED_BUTTON1 = (213 + 13, 32 + 11)
BUTTON1 = (14 + 111, 69 + 12)
# Bounds for waiting on the program (wine starts slowly on a fresh X server).
WINDOW_WAIT_S = 120
STEP_WAIT_S = 60

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True,
                          text=True).stdout.strip()


def wait_for_window(name_regex, seconds):
    """Polls (bounded) for a visible top-level window whose name matches; returns its id."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = xdotool("search", "--onlyvisible", "--name", name_regex).split()
        if found:
            return found[0]
        time.sleep(0.25)
    return None


def wait_for_window_gone(window, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if window not in xdotool("search", "--onlyvisible", "--name", ".").split():
            return True
        time.sleep(0.25)
    return False


def screenshot(window, path):
    subprocess.run(["import", "-window", window, path], check=False)
    check(os.path.getsize(path) > 0 if os.path.exists(path) else False,
          "screenshot " + os.path.basename(path))


def geometry(window):
    out = xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0))


def position(window):
    out = xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(values.get("X", -1)), int(values.get("Y", -1))


def screen_size():
    width, height = xdotool("getdisplaygeometry").split()
    return int(width), int(height)


def click(window, point):
    xdotool("mousemove", "--window", window, point[0], point[1])
    xdotool("click", "1")


def windows_path(posix_path):
    return "Z:" + posix_path.replace("/", "\\")


def main():
    exe, out, prefix = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    protdir = os.path.join(out, "Protdir.dbf")
    with open(protdir, "wb") as f:
        f.write(dbf_bytes(ROWS_AB))
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        subprocess.run(["wine", "wineboot", "--init"], env=env, capture_output=True)
    program = subprocess.Popen(["wine", exe], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        drive(program, out, protdir)
    finally:
        if program.poll() is None:
            program.kill()
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
    if failures:
        sys.exit(f"{len(failures)} check(s) failed")


def drive(program, out, protdir):
    form = wait_for_window("^" + FORM_CAPTION + "$", WINDOW_WAIT_S)
    check(form is not None, f"the form '{FORM_CAPTION}' appears")
    if form is None:
        screenshot("root", os.path.join(out, "0-screen.png"))
        print("     program status:", program.poll(), "; windows:",
              [xdotool("getwindowname", w) for w in xdotool("search", "--name", ".").split()])
        return
    time.sleep(0.5)  # let it paint before the screenshot
    check(geometry(form) == (253, 111), f"client area 253 x 111 (got {geometry(form)})")
    screenshot(form, os.path.join(out, "1-form.png"))
    screenshot("root", os.path.join(out, "0-screen.png"))
    # Centred on the screen: the client area's centre lies near the screen's (the frame and the
    # caption move it by a few pixels).
    (x, y), (sw, sh) = position(form), screen_size()
    check(abs(x + 253 / 2 - sw / 2) <= 8 and abs(y + 111 / 2 - sh / 2) <= 20,
          f"the form is centred on the {sw} x {sh} screen (client area at {x},{y})")

    click(form, SPEED_BUTTON1)
    dialog = wait_for_window("^" + OPEN_DIALOG_TITLE.replace(".", "\\.") + "$", STEP_WAIT_S)
    check(dialog is not None, f"the file-open dialog '{OPEN_DIALOG_TITLE}' appears")
    if dialog is None:
        return
    time.sleep(1)
    screenshot(dialog, os.path.join(out, "2-open-dialog.png"))
    xdotool("key", "--clearmodifiers", "ctrl+a")
    xdotool("type", "--delay", "20", windows_path(protdir))
    xdotool("key", "Return")
    check(wait_for_window_gone(dialog, STEP_WAIT_S), "the file-open dialog closes")
    time.sleep(1)
    screenshot(form, os.path.join(out, "3-form-with-path.png"))

    click(form, BUTTON1)
    box = wait_for_window("^" + SUCCESS_CAPTION + "$", STEP_WAIT_S)
    check(box is not None, f"the success box '{SUCCESS_CAPTION}' appears")
    if box is None:
        return
    time.sleep(1)
    screenshot(box, os.path.join(out, "4-success.png"))
    xdotool("key", "Return")
    try:
        status = program.wait(timeout=STEP_WAIT_S)
    except subprocess.TimeoutExpired:
        status = None
    check(status == 0, f"the program ends with status 0 (got {status})")

    table = dbfread.DBF(protdir, encoding="cp1252")
    listed = [dict(r) for r in table]
    print("     records: " + "; ".join("|".join(r.values()) for r in listed))
    check(len(table) == 3 and [r["TAG"] for r in listed] == ["MODNET", "ABCIP", "ZELK"],
          "Protdir.dbf holds MODNET, ABCIP and the new ZELK record")
    check(listed[-1] == EXPECTED_ZELK, f"ZELK record fields {EXPECTED_ZELK}")
    check(len(dbfread.DBF(os.path.join(out, "Protdirold.dbf"))) == 2,
          "Protdirold.dbf holds the earlier 2 records")


if __name__ == "__main__":
    main()
