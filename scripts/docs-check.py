#!/usr/bin/env python3
"""Runs the shell blocks of README.md and docs/*.md that are marked to run, on a built native
tree, and fails when one fails. The marker convention is in CONTRIBUTING.md ("Docs that run").

  scripts/docs-check.py [--strict] [--list] [FILE.md ...]

Each document's marked blocks run in order in one bash (set -euo pipefail), in a scratch folder
of its own that looks like the top of a clone: every top-level entry of the source tree is
linked into it (build/ too, so build/native/bin/... is the tree's build), and what the blocks
write stays there. cmake runs in the source tree itself (a build tree belongs to one source
folder). Whatever a document starts in the background is stopped when it ends; a document has
DOCS_CHECK_TIMEOUT seconds (default 60). Unmarked blocks that look like shell commands are
listed; --strict makes them fail too. --list shows the blocks and their markers only.
"""
import argparse
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

MARKER = re.compile(r"^<!--\s*doc-test:\s*(run|skip|file|transcript)\b\s*(.*?)\s*-->\s*$")
SHELL_WORDS = {"bash", "sh", "cmake", "ctest", "cpack", "cc", "gcc", "make", "cd", "export",
               "sudo", "apt", "apt-get", "kill", "sleep", "mkdir", "cat", "orvan",
               "zelk-rtu-sim", "zelk-iohost", "protdirinit", "ldconfig", "dpkg", "git", "env",
               "python3", "socat", "DESTDIR", "PKG_CONFIG_PATH", "LD_LIBRARY_PATH"}


class Block:
    def __init__(self, path, line, text, marker, argument):
        self.path, self.line, self.text = path, line, text
        self.marker, self.argument = marker, argument

    def where(self):
        return "%s:%d" % (self.path, self.line)

    def looks_like_shell(self):
        for line in self.text.split("\n"):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            word = re.split(r"[\s=]", line.lstrip("$ ").lstrip("("), maxsplit=1)[0]
            return (word in SHELL_WORDS or word.startswith(("./", "build/", "scripts/")) or
                    bool(re.match(r"^[A-Z_][A-Z0-9_]*=", line)))
        return False


def blocks_of(path, source_root):
    """Every code block of a Markdown file (fenced, or indented by four blanks) with its marker."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    relative = os.path.relpath(path, source_root)
    out = []
    i, n = 0, len(lines)
    in_comment = False
    while i < n:
        line = lines[i]
        if in_comment:
            in_comment = "-->" not in line
            i += 1
            continue
        if line.startswith("<!--") and "-->" not in line:
            in_comment = True
            i += 1
            continue
        fenced = line.startswith("```")
        indented = (line.startswith("    ") and line.strip() and
                    (i == 0 or not lines[i - 1].strip() or MARKER.match(lines[i - 1])))
        if not fenced and not indented:
            i += 1
            continue
        start = i
        body = []
        if fenced:
            i += 1
            while i < n and not lines[i].startswith("```"):
                body.append(lines[i])
                i += 1
            i += 1
        else:
            while i < n and (lines[i].startswith("    ") or not lines[i].strip()):
                if not lines[i].strip() and not (i + 1 < n and lines[i + 1].startswith("    ")):
                    break
                body.append(lines[i][4:])
                i += 1
        marker, argument = None, ""
        j = start - 1
        while j >= 0 and not lines[j].strip():
            j -= 1
        if j >= 0:
            match = MARKER.match(lines[j].strip())
            if match:
                marker, argument = match.group(1), match.group(2)
        out.append(Block(relative, start + 1, "\n".join(body), marker, argument))
    return out


def transcript_script(block):
    """The commands of a transcript ("$ " lines), each expected to end with the status of the
    "[exit N]" line after its output (0 without one)."""
    commands = []
    for line in block.text.split("\n"):
        if line.startswith("$ "):
            commands.append([line[2:], 0])
        elif commands and re.match(r"^\[exit (\d+)\]$", line.strip()):
            commands[-1][1] = int(line.strip()[6:-1])
    parts = []
    for command, status in commands:
        parts.append("docs_command=%s; docs_expect=%d" % (shell_quote(command), status))
        parts.append("docs_status=0; (set -e; %s) || docs_status=$?" % command)
        parts.append('[ "$docs_status" = "$docs_expect" ] || { echo "docs-check: $docs_block: '
                     '$docs_command: status $docs_status, the page shows $docs_expect" >&2; '
                     'exit 1; }')
    return "\n".join(parts)


def script_of(blocks):
    """One bash script running a document's blocks in order, after writing its file blocks; a
    failure names its block."""
    parts = ["set -euo pipefail",
             'cmake() { (cd "$DOCS_CHECK_SOURCE" && command cmake "$@"); }',
             'docs_block=""',
             "trap 'echo \"docs-check: $docs_block: this command failed (status $?): "
             "$BASH_COMMAND\" >&2' ERR"]
    for block in blocks:
        if block.marker == "file":
            name = block.argument.split()[0] if block.argument else ""
            if not name:
                raise SystemExit("docs-check: %s: doc-test: file needs a file name" % block.where())
            delimiter = "DOCS_CHECK_END_OF_FILE"
            parts.append("mkdir -p \"$(dirname %s)\"" % shell_quote(name))
            parts.append("cat > %s <<'%s'\n%s\n%s" % (shell_quote(name), delimiter, block.text,
                                                    delimiter))
    for block in blocks:
        if block.marker in ("run", "transcript"):
            parts.append("docs_block=%s" % shell_quote(block.where()))
            parts.append("echo %s" % shell_quote("--- " + block.where()))
            parts.append(block.text if block.marker == "run" else transcript_script(block))
    return "\n".join(parts) + "\n"


def shell_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def scratch_view(source_root, folder):
    """A folder that looks like the top of a clone: links to every top-level entry."""
    os.makedirs(folder)
    for entry in os.listdir(source_root):
        if entry == ".git":
            continue
        os.symlink(os.path.join(source_root, entry), os.path.join(folder, entry))


def run_document(path_blocks, source_root, scratch, timeout):
    path, blocks = path_blocks
    folder = os.path.join(scratch, re.sub(r"[^A-Za-z0-9.-]", "_", path))
    scratch_view(source_root, folder)
    script = os.path.join(folder, ".docs-check.sh")
    with open(script, "w", encoding="utf-8") as f:
        f.write(script_of(blocks))
    # A namespace of its own for the library's named shared objects, so that other programs on
    # the machine (a test run, a stale lock) cannot hold up the document's programs.
    # The programs are on the path, as on a machine where they are installed.
    env = dict(os.environ, DOCS_CHECK_SOURCE=source_root, HOME=folder,
               PATH=os.path.join(source_root, "build", "native", "bin") + os.pathsep +
               os.environ.get("PATH", ""),
               TMPDIR=os.path.join(folder, ".tmp"),
               ZELK_IPC_NAMESPACE="docs-check-%d-%s" % (os.getpid(), os.path.basename(folder)))
    os.makedirs(env["TMPDIR"])
    started = time.monotonic()
    # A session of its own, so that whatever the blocks leave running is stopped with it.
    process = subprocess.Popen(["bash", script], cwd=folder, env=env, start_new_session=True,
                               stdin=subprocess.DEVNULL)
    try:
        status = process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        status = None
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            break
        time.sleep(0.2)
    process.wait()
    seconds = time.monotonic() - started
    if status is None:
        print("docs-check: %s: stopped after %d s" % (path, timeout), file=sys.stderr)
        return False, seconds
    return status == 0, seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("files", nargs="*")
    parser.add_argument("--strict", action="store_true")
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args()
    source_root = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
    files = args.files or ([os.path.join(source_root, "README.md")] +
                           sorted(glob.glob(os.path.join(source_root, "docs", "**", "*.md"),
                                            recursive=True)))
    documents, unmarked, counts = [], [], {"run": 0, "skip": 0, "file": 0, "transcript": 0}
    for path in files:
        blocks = blocks_of(os.path.realpath(path), source_root)
        for block in blocks:
            if block.marker:
                counts[block.marker] += 1
            elif block.looks_like_shell():
                unmarked.append(block)
            if args.list:
                print("%-40s %s %s" % (block.where(), block.marker or "-", block.argument))
        if any(b.marker in ("run", "transcript") for b in blocks):
            documents.append((os.path.relpath(os.path.realpath(path), source_root), blocks))
    if args.list:
        return 0
    for block in unmarked:
        print("docs-check: %s: a shell block without a doc-test marker" % block.where())
    if not os.path.isdir(os.path.join(source_root, "build", "native", "bin")):
        print("docs-check: build/native is not built", file=sys.stderr)
        return 2
    timeout = int(os.environ.get("DOCS_CHECK_TIMEOUT", "60"))
    scratch = tempfile.mkdtemp(prefix="zelk-docs-check.")
    failed = []
    try:
        for document in documents:
            print("=== %s" % document[0], flush=True)
            ok, seconds = run_document(document, source_root, scratch, timeout)
            print("%s: %s in %.1f s" % (document[0], "ok" if ok else "FAILED", seconds), flush=True)
            if not ok:
                failed.append(document[0])
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("docs-check: %d block(s) run, %d transcript(s), %d file block(s), %d skipped as not "
          "meant to run, %d unmarked shell block(s); %d document(s) failed%s" %
          (counts["run"], counts["transcript"], counts["file"], counts["skip"], len(unmarked),
           len(failed),
           (": " + ", ".join(failed)) if failed else ""))
    if failed or (args.strict and unmarked):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
