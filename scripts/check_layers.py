#!/usr/bin/env python3
"""Checks that each folder includes only what its layer allows."""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# The longest matching folder decides. A folder may always include its own headers.
ONLY = {
    "src/base/": [],
    "src/il/": ["base/"],
    "src/hw/chip/": ["base/"],
    "src/hw/": ["base/", "config/", "platform/"],
    "src/glsl/": ["base/", "il/"],
    "src/sc/": ["base/", "il/", "hw/chip/"],
    "src/device/": ["base/", "il/", "hw/", "config/", "shader/", "platform/"],
    "src/jit/": ["base/", "il/", "sc/", "device/", "shader/binary/", "shader/compile.h", "shader/fetch_program.h",
                 "shader/software_vertex_compiler.h", "platform/"],
    "host/platform/": ["base/", "vek/"],
    "host/gpu/": ["base/", "hw/chip/"],
    "host/kernel/": ["base/", "hw/chip/", "gpu/", "platform/", "vek/"],
    "examples/": ["vek/"],
}

# Every matching folder counts.
NEVER = {
    "src/": ["kernel/", "gpu/", "runtime/", "support/"],
    "src/context/": ["hw/yolt/", "hw/vorn/"],
    "src/gl/": ["hw/yolt/", "hw/vorn/"],
    "src/program/": ["hw/yolt/", "hw/vorn/"],
    "src/swrast/": ["hw/yolt/", "hw/vorn/"],
}


def allowed(path, header):
    if ".." in header.split("/"):
        return False
    if any(path.startswith(folder) and header.startswith(tuple(banned)) for folder, banned in NEVER.items()):
        return False
    folder = max((f for f in ONLY if path.startswith(f)), key=len, default=None)
    if folder is None or "/" not in header:
        return True
    own = [folder.partition("/")[2]] if folder.startswith(("src/", "host/")) else []
    return header.startswith(tuple(ONLY[folder] + own))


def main():
    breaches = []
    for top in ("src", "host", "examples"):
        for file in sorted((ROOT / top).rglob("*")):
            if file.suffix not in (".h", ".c", ".cpp", ".def", ".y"):
                continue
            path = file.relative_to(ROOT).as_posix()
            headers = re.findall(r'^\s*#\s*include\s+"([^"]+)"', file.read_text(), re.MULTILINE)
            breaches += [f"{path}: may not include {header}" for header in headers if not allowed(path, header)]
    return "\n".join(breaches) or None


if __name__ == "__main__":
    sys.exit(main())
