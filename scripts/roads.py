#!/usr/bin/env python3
"""Prints the roads that the tests of tests/gl/ run on, and the tests that each leaves out, from tests/support/roads.txt."""

import pathlib
import re
import sys

TABLE = pathlib.Path(__file__).resolve().parent.parent / "tests/support/roads.txt"


def read_table():
    """The roads in order, each with its adapter, its settings and its lists by heading."""
    roads, section = {}, None
    for number, line in enumerate(TABLE.read_text().splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        if heading := re.fullmatch(r"\[(.*)\]", line):
            section = heading.group(1)
        elif section == "roads":
            name, adapter, *settings = line.split()
            roads[name] = {"adapter": adapter, "settings": "".join(settings), "lists": {}}
        else:
            name, pattern, reason = line.split(maxsplit=2)
            if name not in roads:
                sys.exit(f"{TABLE}:{number}: no road {name}")
            roads[name]["lists"].setdefault(section, []).append((pattern, reason))
    return roads


def main():
    roads = read_table()
    width = max(len(name) for name in roads)
    for name, road in roads.items():
        print(f"{name:<{width}}  {road['adapter']:<7} {road['settings']}".rstrip())
    for name, road in roads.items():
        for section, rows in road["lists"].items():
            print(f"\n{name}, {section}:")
            for pattern, reason in rows:
                print(f"  {pattern}: {reason}")


if __name__ == "__main__":
    main()
