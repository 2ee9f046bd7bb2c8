#!/usr/bin/env python3
"""Lists the source files above src/device/ that one call of a GL command runs code from, in the order it reaches them.

Usage: scripts/draw_files.py [--entry glDrawElements] [--call N] [--all] [--keep DIR] -- PROGRAM [ARGS...]

Runs PROGRAM under callgrind, collecting only inside ENTRY and starting a new profile at each of its calls, and
prints the files of the Nth call (the last one when N is not given; 1 is the first). A file counts when a function
of its own runs: a definition, or a template or inline function that the compiler kept whole, as the entries of
context/dispatch/entry.h are. With --inlined a header counts also where its code runs inlined into another's. With --all it prints one line for each call: its number, its count of files and its instructions. Build
with debug information and the optimiser of the release build, for example

    cmake -S . -B build-lines -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g && ninja -C build-lines demo
    scripts/draw_files.py -- build-lines/bin/demo --frames 2 --width 64 --height 48 --samples 1 /tmp/demo.png

The order is that of a walk of the call graph from ENTRY, each function's costs and calls taken as callgrind lists
them, so it is the order of first arrival only roughly; the set of files is exact.
"""

import argparse
import collections
import pathlib
import re
import subprocess
import sys
import tempfile

# The folders of src/ at or below the device; everything else in src/ is above it.
BELOW = ("base", "il", "hw", "glsl", "sc", "shader", "config", "device", "platform")


def source_file(path):
    """The path from src/ for a file above the device, or None."""
    match = re.search(r"(?:^|/)src/(([a-z_]+)/.*)$", path)
    if not match or match.group(2) in BELOW:
        return None
    return match.group(1)


def parse(path):
    """Each function's events in the order callgrind lists them: ('file', name) for costs, ('call', callee)."""
    events = collections.defaultdict(list)
    function = file = primary = callee = None
    pending_call = False
    for line in pathlib.Path(path).read_text(errors="replace").splitlines():
        key, sep, value = line.partition("=")
        if sep and key in ("fl", "fi", "fe", "fn", "cfn", "cfi", "cfl", "calls", "ob", "cob"):
            if key == "fl":
                primary = file = value
            elif key in ("fi", "fe"):
                file = value if value != primary else primary
            elif key == "fn":
                function, file = value, primary
            elif key == "cfn":
                callee = value
            elif key == "calls":
                pending_call = True
            continue
        if not line or not (line[0].isdigit() or line[0] in "+-*"):
            continue
        if function is None:
            continue
        if pending_call:
            events[function].append(("call", callee))
            pending_call = False
        else:
            events[function].append(("file", file, file == primary))
    return events


def walk(events, entry, inlined=False):
    seen_functions, files = set(), []
    roots = [name for name in events if name == entry or name.startswith(entry + "(")]
    stack = [iter(events[root]) for root in roots]
    seen_functions.update(roots)
    while stack:
        event = next(stack[-1], None)
        if event is None:
            stack.pop()
            continue
        kind, value = event[:2]
        if kind == "file":
            name = source_file(value or "") if inlined or event[2] else None
            if name and name not in files:
                files.append(name)
        elif value not in seen_functions:
            seen_functions.add(value)
            stack.append(iter(events.get(value, [])))
    return files


def instructions(path):
    for line in pathlib.Path(path).read_text(errors="replace").splitlines():
        if line.startswith("summary:"):
            return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--entry", default="glDrawElements")
    parser.add_argument("--call", type=int)
    parser.add_argument("--all", action="store_true")
    parser.add_argument("--inlined", action="store_true", help="count a header also where its code is inlined")
    parser.add_argument("--keep", help="a folder for callgrind's profiles, kept afterwards")
    parser.add_argument("program", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = options.program[1:] if options.program[:1] == ["--"] else options.program
    if not command:
        parser.error("no program to run")

    folder = pathlib.Path(options.keep or tempfile.mkdtemp(prefix="draw_files."))
    folder.mkdir(parents=True, exist_ok=True)
    subprocess.run(["valgrind", "--tool=callgrind", "--collect-atstart=no", f"--toggle-collect={options.entry}",
                    f"--dump-before={options.entry}", "--compress-strings=no", "--compress-pos=no",
                    f"--callgrind-out-file={folder}/profile"] + command,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Each dump holds what was collected since the one before: the first is empty, the last is written at the exit.
    parts = sorted(folder.glob("profile.*"), key=lambda p: int(p.suffix[1:]))
    calls = parts[1:] + [folder / "profile"]
    if options.all:
        for number, part in enumerate(calls, 1):
            print(f"{number:4} {len(walk(parse(part), options.entry, options.inlined)):3} files {instructions(part):10} instructions")
        return 0
    number = options.call or len(calls)
    if not 1 <= number <= len(calls):
        sys.exit(f"draw_files: {options.entry} was called {len(calls)} times")
    files = walk(parse(calls[number - 1]), options.entry, options.inlined)
    print(f"# call {number} of {len(calls)}: {len(files)} files above src/device/")
    print("\n".join(files))
    return 0


if __name__ == "__main__":
    sys.exit(main())
