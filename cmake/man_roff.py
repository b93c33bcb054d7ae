"""What the man page scripts of this folder share: roff text shown as written, and the page
written gzipped as gzip -9n does (no file name or time stamp inside)."""
import argparse
import gzip


def page_arguments(doc, required, optional=("--include",)):
    """The command line of a page script: the REQUIRED options and the OPTIONAL ones."""
    parser = argparse.ArgumentParser(description=doc.split("\n")[0])
    for option in required:
        parser.add_argument(option, required=True)
    for option in optional:
        parser.add_argument(option)
    return parser


def roff_literal(line):
    """A line as roff shows it literally: backslashes and hyphen-minus kept, no request."""
    line = line.replace("\\", "\\e").replace("-", "\\-")
    if line.startswith((".", "'")):
        line = "\\&" + line
    return line


def write_gzipped(path, data):
    with open(path, "wb") as raw:
        with gzip.GzipFile(filename="", fileobj=raw, mode="wb", compresslevel=9, mtime=0) as f:
            f.write(data)
