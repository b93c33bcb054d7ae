#!/usr/bin/env python3
"""Makes a man page from a user guide in Markdown (zelk-rtu-sim.conf.5 from
docs/rtu-sim-config.md), gzipped (as gzip -9n), so that the page and the guide never differ.

What the guides use is understood: "##" and "###" headings (sections and subsections), paragraphs,
"-" lists, tables (one tagged paragraph per row: the first cell, then the others), fenced and
indented code blocks (shown as written), `code`, **bold** and [links](...) (their text). HTML
comments are left out, and so is the guide's "#" title (the page has its NAME line instead).

  markdown_man_page.py --markdown FILE.md --name NAME --section 5 --summary TEXT --version TEXT
                       --output NAME.5.gz [--include FILE]
"""
import re
import sys

from man_roff import page_arguments, roff_literal as literal, write_gzipped


def inline(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"\*\*([^*]+)\*\*", r"\\fB\1\\fR", text)
    text = re.sub(r"`([^`]+)`", r"\\fB\1\\fR", text)
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def cells(row):
    return [c.strip() for c in row.strip().strip("|").split("|")]


def convert(markdown):
    markdown = re.sub(r"<!--.*?-->", "", markdown, flags=re.S)
    lines = markdown.split("\n")
    out = []
    i, n = 0, len(lines)
    paragraph = []

    def flush():
        if paragraph:
            out.append(".PP")
            out.append(inline(" ".join(paragraph)))
            paragraph.clear()

    while i < n:
        line = lines[i]
        if line.startswith("```"):
            flush()
            out.extend([".PP", ".nf", ".RS 2"])
            i += 1
            while i < n and not lines[i].startswith("```"):
                out.append(literal(lines[i]))
                i += 1
            out.extend([".RE", ".fi"])
            i += 1
            continue
        if line.startswith("    ") and not paragraph and (not out or out[-1] != ".IP"):
            out.extend([".PP", ".nf", ".RS 2"])
            while i < n and (lines[i].startswith("    ") or not lines[i].strip()):
                if not lines[i].strip() and not (i + 1 < n and lines[i + 1].startswith("    ")):
                    break
                out.append(literal(lines[i][4:]))
                i += 1
            out.extend([".RE", ".fi"])
            continue
        if line.startswith("# "):
            flush()
        elif line.startswith("## "):
            flush()
            out.append('.SH "%s"' % inline(line[3:].strip()).upper())
        elif line.startswith("### "):
            flush()
            out.append('.SS "%s"' % inline(line[4:].strip()))
        elif line.startswith("|"):
            flush()
            header = cells(line)
            i += 1
            if i < n and re.match(r"^\|[\s:|-]+\|?$", lines[i]):
                i += 1
            while i < n and lines[i].startswith("|"):
                row = cells(lines[i])
                out.append(".TP")
                out.append(inline(row[0]) if row[0] else "\\&")
                rest = ["%s: %s" % (h, c) if len(row) > 2 else c
                        for h, c in zip(header[1:], row[1:]) if c]
                out.append(inline("; ".join(rest)) if rest else "\\&")
                i += 1
            continue
        elif re.match(r"^\s*[-*] ", line):
            flush()
            item = [re.sub(r"^\s*[-*] ", "", line)]
            i += 1
            while i < n and lines[i].startswith("  ") and lines[i].strip() and \
                    not re.match(r"^\s*[-*] ", lines[i]):
                item.append(lines[i].strip())
                i += 1
            out.append(".IP \\(bu 2")
            out.append(inline(" ".join(item)))
            continue
        elif not line.strip():
            flush()
        else:
            paragraph.append(line.strip())
        i += 1
    flush()
    return out


def main():
    args = page_arguments(__doc__, ("--markdown", "--name", "--section", "--summary", "--version",
                                    "--output")).parse_args()
    with open(args.markdown, encoding="utf-8") as f:
        body = convert(f.read())
    title = args.name.upper()
    out = ['.TH %s %s "" "%s" "File Formats Manual"' % (title, args.section, args.version),
           ".SH NAME", "%s \\- %s" % (args.name, inline(args.summary)), ".SH DESCRIPTION"]
    out.extend(body)
    if args.include:
        with open(args.include, encoding="utf-8") as f:
            out.append(f.read().rstrip("\n"))
    text = "\n".join(out) + "\n"
    write_gzipped(args.output, text.encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
