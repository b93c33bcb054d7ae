#!/usr/bin/env python3
"""Makes a program's man page from its --help with help2man, gzipped as Debian wants it.

help2man joins the lines of a paragraph, which turns an "Examples:" list into one run of text:
this script takes that paragraph out of the help and gives it to help2man as an EXAMPLES section
of its own, one example a line. With --commands it also runs "PROGRAM COMMAND --help" for every
command the help lists under "Subcommands:" (and their own subcommands) and adds a COMMANDS
section with each one's usage, arguments and options. --include adds a help2man include file
(SEE ALSO, FILES, ...).

  man_page.py --program PATH --name NAME --summary TEXT --version TEXT --output PAGE.1.gz
              [--commands] [--include FILE]
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile

from man_roff import page_arguments, roff_literal as roff_text, write_gzipped


def help_text(command):
    # The library's named shared objects in a namespace of the page's own: a program of the
    # machine that holds one of the default namespace cannot hold up the build.
    env = dict(os.environ, ZELK_IPC_NAMESPACE="man-page-%d" % os.getpid())
    done = subprocess.run(command + ["--help"], stdout=subprocess.PIPE, env=env,
                          stderr=subprocess.STDOUT, text=True, timeout=60, check=False)
    return done.stdout


def paragraphs(text):
    """The help's paragraphs (runs of lines between blank lines), each a list of lines."""
    out, current = [], []
    for line in text.rstrip("\n").split("\n"):
        if line.strip():
            current.append(line.rstrip())
        elif current:
            out.append(current)
            current = []
    if current:
        out.append(current)
    return out


def no_fill(lines):
    return [".nf", ".RS 2"] + [roff_text(line) for line in lines] + [".RE", ".fi"]


def is_examples(paragraph):
    return paragraph[0].strip().rstrip(":").lower() in ("examples", "example")


def subcommands(paragraph_list):
    for paragraph in paragraph_list:
        if paragraph[0].strip() == "Subcommands:":
            return [line.split()[0] for line in paragraph[1:] if line.startswith("  ")]
    return []


def command_section(program, name, path, top_paragraphs, out):
    """Roff of one command and, after it, of its own subcommands."""
    own = paragraphs(help_text([program] + path))
    summary = own[0][0] if own and not own[0][0].startswith("Usage:") else ""
    body = []
    for paragraph in own:
        if paragraph in top_paragraphs:
            continue  # the main help's text, repeated under every command
        lines = [line for line in paragraph if line != summary]
        if not lines:
            continue
        if len(lines) == 1 and lines[0].startswith("Example: "):
            lines = ["Example:", "  " + lines[0][len("Example: "):]]
        body.append(lines)
    out.append(".SS \"%s\"" % roff_text(" ".join([name] + path)))
    if summary:
        out.append(roff_text(summary))
    for lines in body:
        out.append(".PP")
        out.extend(no_fill(lines))
    for sub in subcommands(own):
        command_section(program, name, path + [sub], top_paragraphs, out)


def main():
    parser = page_arguments(__doc__, ("--program", "--name", "--summary", "--version", "--output"),
                            ("--include", "--help2man"))
    parser.add_argument("--commands", action="store_true")
    args = parser.parse_args()
    args.help2man = args.help2man or "help2man"

    text = help_text([args.program])
    top = paragraphs(text)
    kept = [p for p in top if not is_examples(p)]
    examples = [p for p in top if is_examples(p)]

    include = []
    if examples:
        include.append("[EXAMPLES]")
        for paragraph in examples:
            include.extend(no_fill([line[2:] if line.startswith("  ") else line
                                    for line in paragraph[1:]]))
    if args.commands:
        sections = []
        for command in subcommands(top):
            command_section(args.program, args.name, [command], top, sections)
        if sections:
            include.append("[COMMANDS]")
            include.append("Every command's arguments and options; the options above go before "
                           "the command.")
            include.extend(sections)
    if args.include:
        with open(args.include, encoding="utf-8") as f:
            include.append(f.read().rstrip("\n"))

    work = tempfile.mkdtemp()
    try:
        help_file = os.path.join(work, "help.txt")
        with open(help_file, "w", encoding="utf-8") as f:
            f.write("\n\n".join("\n".join(p) for p in kept) + "\n")
        # help2man runs "PROGRAM --help": a stand-in that prints the help without the examples.
        stand_in = os.path.join(work, args.name)
        with open(stand_in, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\nexec cat '%s'\n" % help_file)
        os.chmod(stand_in, stat.S_IRWXU)
        include_file = os.path.join(work, "include.h2m")
        with open(include_file, "w", encoding="utf-8") as f:
            f.write("\n".join(include) + "\n")
        page = os.path.join(work, "page")
        subprocess.run([args.help2man, "--no-info", "--no-discard-stderr", "--section=1",
                        "--name=" + args.summary, "--version-string=" + args.version,
                        "--include=" + include_file, "--output=" + page, stand_in], check=True)
        with open(page, "rb") as f:
            roff = f.read()
        write_gzipped(args.output, roff)
    finally:
        shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
