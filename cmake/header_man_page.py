#!/usr/bin/env python3
"""Makes the section 3 man page of a C header (orvan.3 from orvan.h), gzipped (as gzip -9n).

The header's opening comment becomes the DESCRIPTION; every "/* ---- Title ---" comment starts a
subsection of the same title, in the header's order; in each, every declaration (function,
type, #define) is shown as written, after the comment that precedes it. Nothing is left out, so
the page lists every export and every error code the header has.

  header_man_page.py --header orvan.h --name orvan --summary TEXT --version TEXT
                     --output orvan.3.gz [--include FILE]
"""
import re
import sys

from man_roff import page_arguments, roff_literal as roff_text, write_gzipped

SKIPPED_DIRECTIVES = re.compile(r"^#\s*(if|ifdef|ifndef|elif|else|endif|include)\b")


def comment_text(lines):
    """The words of a /* ... */ comment, without its markers."""
    out = []
    for line in lines:
        line = line.strip()
        line = re.sub(r"^/\*+", "", line)
        line = re.sub(r"\*+/$", "", line)
        line = re.sub(r"^\*\s?", "", line)
        out.append(line.strip())
    while out and not out[0]:
        out.pop(0)
    while out and not out[-1]:
        out.pop()
    return out


def parse(header_lines, guard):
    """(opening comment, [(group title, group comment, [(comment, declaration lines)])])."""
    opening, groups = [], []
    i, n = 0, len(header_lines)
    pending = []
    while i < n:
        line = header_lines[i]
        stripped = line.strip()
        if stripped.startswith("/*"):
            block = [line]
            while "*/" not in header_lines[i]:
                i += 1
                block.append(header_lines[i])
            i += 1
            match = re.match(r"/\*\s*-{3,}\s*(.*?)\s*-{3,}", stripped)
            if match:
                groups.append((match.group(1), comment_text(block[1:]), []))
                pending = []
            elif not opening and not groups:
                opening = comment_text(block)
            else:
                pending = comment_text(block)
            continue
        if not stripped or SKIPPED_DIRECTIVES.match(stripped) or stripped in (
                'extern "C" {', "}") or re.match(r"#define (%s|ORVAN_API)\b" % guard, stripped):
            if not stripped:
                pending = [] if pending and not groups else pending
            i += 1
            continue
        declaration = [line.rstrip()]
        if not stripped.startswith("#"):
            depth = line.count("{") - line.count("}")
            while not (depth <= 0 and declaration[-1].rstrip().endswith(";")):
                i += 1
                declaration.append(header_lines[i].rstrip())
                depth += header_lines[i].count("{") - header_lines[i].count("}")
        i += 1
        if groups:
            groups[-1][2].append((pending, declaration))
        pending = []
    return opening, groups


def page(args, opening, groups, include):
    out = ['.TH %s 3 "" "%s" "Library Functions Manual"' % (args.name.upper(), args.version),
           ".SH NAME", "%s \\- %s" % (args.name, roff_text(args.summary)),
           ".SH SYNOPSIS", ".nf", ".B #include <%s>" % args.include_name, ".PP",
           roff_text("cc -std=c11 prog.c $(pkg-config --cflags --libs %s)" % args.name), ".fi",
           ".SH DESCRIPTION"]
    for line in opening:
        out.append(".PP" if not line else roff_text(line))
    out.append(".PP")
    out.append("The sections below follow the header: each declaration as the header has it, "
               "after what the header says of it.")
    for title, comment, items in groups:
        out.append('.SS "%s"' % roff_text(title))
        out.extend(roff_text(line) if line else ".PP" for line in comment)
        open_block = False
        for words, declaration in items:
            # Declarations without a comment of their own join the block before them.
            if words or not open_block:
                if open_block:
                    out.extend([".RE", ".fi"])
                out.append(".PP")
                if words:
                    out.extend(roff_text(line) if line else ".PP" for line in words)
                    out.append(".br")
                out.extend([".nf", ".RS 2"])
                open_block = True
            out.extend(roff_text(line.replace("ORVAN_API ", "")) for line in declaration)
        if open_block:
            out.extend([".RE", ".fi"])
    if include:
        out.append(include.rstrip("\n"))
    return "\n".join(out) + "\n"


def main():
    args = page_arguments(__doc__, ("--header", "--name", "--summary", "--version",
                                    "--output")).parse_args()
    args.include_name = args.header.replace("\\", "/").split("/")[-1]
    guard = re.sub(r"\W", "_", args.include_name.upper())
    with open(args.header, encoding="utf-8") as f:
        lines = f.read().split("\n")
    opening, groups = parse(lines, guard)
    include = ""
    if args.include:
        with open(args.include, encoding="utf-8") as f:
            include = f.read()
    text = page(args, opening, groups, include)
    write_gzipped(args.output, text.encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
