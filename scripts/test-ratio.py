#!/usr/bin/env python3
"""Lines of tests against lines of code, per folder and in all.

    test-ratio.py [--max R]

Counts the lines of C++ and Python sources (*.cpp, *.h, *.py) that are neither blank nor
comment-only: tests/ and python/tests/ are tests; services/, src/, host/ and python/ (apart
from its tests) are code. With --max, fails when the ratio is above R.
"""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CODE = ["services", "src", "host", "python"]
TESTS = ["tests", os.path.join("python", "tests")]
EXTENSIONS = (".cpp", ".h", ".py")


def counted_lines(path):
    """Lines with code on them: not blank, not only a // or # comment, not inside /* */."""
    count, in_block = 0, False
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            text = line.strip()
            if in_block:
                if "*/" in text:
                    in_block = False
                    text = text.split("*/", 1)[1].strip()
                else:
                    continue
            if text.startswith("/*"):
                if "*/" not in text:
                    in_block = True
                    continue
                text = text.split("*/", 1)[1].strip()
            comment = "#" if path.endswith(".py") else "//"
            if text and not text.startswith(comment):
                count += 1
    return count


def folder_lines(folder, skip=()):
    """Counted lines per direct subfolder of `folder` ("." for its own files)."""
    per = {}
    base = os.path.join(ROOT, folder)
    for dirpath, dirnames, filenames in os.walk(base):
        dirnames[:] = [d for d in dirnames
                       if os.path.join(dirpath, d) not in skip and not d.startswith(".")]
        rel = os.path.relpath(dirpath, base)
        key = os.path.join(folder, rel.split(os.sep)[0]) if rel != "." else folder
        for name in filenames:
            if name.endswith(EXTENSIONS):
                per[key] = per.get(key, 0) + counted_lines(os.path.join(dirpath, name))
    return per


def main():
    limit = float(sys.argv[sys.argv.index("--max") + 1]) if "--max" in sys.argv else None
    skip = {os.path.join(ROOT, t) for t in TESTS}
    code, tests = {}, {}
    for folder in CODE:
        code.update(folder_lines(folder, skip))
    for folder in TESTS:
        tests.update(folder_lines(folder))
    for title, table in (("code", code), ("tests", tests)):
        for key in sorted(table):
            print("%-6s %-36s %7d" % (title, key, table[key]))
    total_code, total_tests = sum(code.values()), sum(tests.values())
    ratio = total_tests / total_code
    print("tests %d / code %d lines = %.2f" % (total_tests, total_code, ratio))
    if limit is not None and ratio > limit:
        print("test-ratio: %.2f is above %.2f" % (ratio, limit))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
