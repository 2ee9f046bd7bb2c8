#!/usr/bin/env python3
"""Prints what each road of the tests of tests/gl/ leaves out, from tests/support/roads.txt: each reason once, with its
roads and the suites of its tests. With --roads, the roads' adapters and settings first; with --tests, the gtest
patterns instead of the suites."""

import pathlib
import re
import sys

TABLE = pathlib.Path(__file__).resolve().parent.parent / "tests/support/roads.txt"


def read_table():
    """The roads, {name: (adapter, settings)}, and the rows under each heading, {heading: [(road, pattern, reason)]}."""
    roads, lists, section = {}, {}, None
    for number, line in enumerate(TABLE.read_text().splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        if heading := re.fullmatch(r"\[(.*)\]", line):
            section = heading.group(1)
        elif section == "roads":
            name, adapter, *settings = line.split()
            roads[name] = (adapter, "".join(settings))
        else:
            name, pattern, reason = line.split(maxsplit=2)
            if name not in roads:
                sys.exit(f"{TABLE}:{number}: no road {name}")
            lists.setdefault(section, []).append((name, pattern, reason))
    return roads, lists


def suites(pattern):
    """The suites that a pattern names, without their instantiation: "Chips/Rasterization.X/*" gives Rasterization."""
    return [part.split(".")[0].split("/")[-1].lstrip("*") for part in pattern.split(":")]


def main():
    roads, lists = read_table()
    if "--roads" in sys.argv:
        width = max(len(name) for name in roads)
        for name, (adapter, settings) in roads.items():
            print(f"{name:<{width}}  {adapter:<7} {settings}".rstrip())
        print()
    for section, rows in lists.items():
        # One line for each reason of each road; roads that leave out the same tests for the same reason share it.
        reasons = {}
        for road, pattern, reason in rows:
            names = [pattern] if "--tests" in sys.argv else suites(pattern)
            tests = reasons.setdefault(road, {}).setdefault(reason, [])
            tests += [n for i, n in enumerate(names) if n not in tests and n not in names[:i]]
        shared = {}
        for road, byReason in reasons.items():
            for reason, tests in byReason.items():
                shared.setdefault((reason, tuple(tests)), []).append(road)
        print(f"{section}:")
        for (reason, tests), sharing in shared.items():
            line = f"  {', '.join(sharing)}: {reason} ({', '.join(tests)})"
            print(line if len(line) <= 120 or "--tests" in sys.argv else line[:117] + "...")


if __name__ == "__main__":
    main()
