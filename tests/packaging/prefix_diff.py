#!/usr/bin/env python3
"""Compares two snapshots of a Wine prefix: its file list and a registry
export (regedit /E, UTF-16). Prints what the second has that the first had
not ("left") and what the first had that the second has not ("gone"),
leaving out the keys and files that Wine changes by itself (--allow-key,
--allow-file: regular expressions, each with a reason after a tab).
Exit 1 when anything else differs.

  prefix_diff.py BEFORE-FILES AFTER-FILES BEFORE-REG AFTER-REG [--allow-key RE\tWHY]... [--allow-file RE\tWHY]...
"""
import re
import sys


def registry(path):
    """The export as a set of (key, entry) pairs; entry "" stands for the
    key itself. Continued values are joined."""
    with open(path, "rb") as f:
        text = f.read().decode("utf-16")
    items = set()
    key = None
    pending = ""
    for line in text.splitlines():
        line = pending + line.strip() if pending else line.rstrip("\r")
        if line.endswith("\\") and key is not None and not line.startswith("["):
            pending = line[:-1]
            continue
        pending = ""
        if line.startswith("[") and line.endswith("]"):
            key = line[1:-1]
            items.add((key, ""))
        elif line and key is not None and not line.startswith(";"):
            items.add((key, line))
    return items


def files(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return set(line.rstrip("\n") for line in f if line.strip())


def main(argv):
    args = argv[1:5]
    allow_key, allow_file = [], []
    rest = argv[5:]
    for i in range(0, len(rest), 2):
        pattern, _, why = rest[i + 1].partition("\t")
        (allow_key if rest[i] == "--allow-key" else allow_file).append((re.compile(pattern, re.I), why))

    def allowed(name, rules):
        for pattern, why in rules:
            if pattern.search(name):
                return why
        return None

    bad = 0
    seen_allowed = {}
    for what, before, after, rules, show in (
        ("file", files(args[0]), files(args[1]), allow_file, lambda x: x),
        ("registry", registry(args[2]), registry(args[3]), allow_key,
         lambda x: "[%s]" % x[0] + (" " + x[1] if x[1] else "")),
    ):
        for verdict, items in (("left", after - before), ("gone", before - after)):
            for item in sorted(items):
                name = item if what == "file" else item[0]
                why = allowed(name, rules)
                if why:
                    seen_allowed.setdefault(why, 0)
                    seen_allowed[why] += 1
                    continue
                print("%s %s: %s" % (what, verdict, show(item)))
                bad += 1
    for why, n in sorted(seen_allowed.items()):
        print("allowed (%s): %d entries" % (why, n))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
