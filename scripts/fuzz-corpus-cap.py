#!/usr/bin/env python3
"""Keeps a fuzz corpus small: from a libFuzzer merge control file, the committed inputs (the
merge's first directory) and, one at a time, the input that adds the most edges not yet
reached (the smaller one on a tie), up to a number of files.

Usage: scripts/fuzz-corpus-cap.py CONTROL_FILE MAX_FILES OUT_DIR
  CONTROL_FILE  written by `fuzz_X -merge=1 -use_counters=0 -merge_control_file=CONTROL_FILE
                COPY_OF_CORPUS WORK_DIR...` (docs/fuzzing.md)
  OUT_DIR       receives the chosen new inputs (copy them into the corpus)
"""
import os
import shutil
import sys


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    control, limit, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    lines = open(control, encoding="utf-8").read().split("\n")
    count, first = int(lines[0]), int(lines[1])
    files = lines[2:2 + count]
    edges = {}
    for line in lines[2 + count:]:
        words = line.split()
        if words and words[0] == "COV":
            edges.setdefault(int(words[1]), set()).update(words[2:])
    kept = list(range(first))
    reached = set().union(*(edges.get(i, set()) for i in kept))
    candidates = [i for i in range(first, count) if i in edges]
    while len(kept) < limit:
        best, gain = None, 0
        for i in candidates:
            g = len(edges[i] - reached)
            if g > gain or (g == gain and g > 0 and
                            os.path.getsize(files[i]) < os.path.getsize(files[best])):
                best, gain = i, g
        if best is None:
            break
        kept.append(best)
        reached |= edges[best]
        candidates.remove(best)
    every = set().union(*edges.values()) if edges else set()
    print(f"{len(kept)} files ({len(kept) - first} new), {len(reached)} of {len(every)} edges")
    os.makedirs(out, exist_ok=True)
    for i in kept[first:]:
        shutil.copy(files[i], out)


if __name__ == "__main__":
    main()
