#!/usr/bin/env python3
"""Checks that each folder includes only what its layer allows.

With --pairs it prints, for every two top folders of src/ that include each other, how many #include lines go each
way, and exits with failure if there are any.
"""

import collections
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# The longest matching folder decides. A folder may always include its own headers.
ONLY = {
    "src/base/": [],
    "src/il/": ["base/"],
    "src/hw/chip/": ["base/"],
    "src/glsl/": ["base/", "il/"],
    "src/sc/": ["base/", "il/", "hw/chip/"],
    "src/shader/": ["base/", "il/", "hw/chip/", "glsl/", "sc/"],
    "src/hw/": ["base/", "platform/"],
    "src/config/": ["base/", "hw/", "platform/"],
    "src/device/": ["base/", "il/", "hw/", "config/", "shader/", "platform/"],
    "src/jit/": ["base/", "il/", "sc/", "device/", "shader/binary/", "shader/compile.h", "shader/fetch_program.h",
                 "shader/software_vertex_compiler.h", "platform/"],
    "src/context/": ["base/", "hw/chip/", "config/", "device/", "shader/", "platform/", "vek/"],
    # Programs are built from GL state, and GL state commands set the programs' keys: `program` reads only these.
    "src/program/": ["base/", "shader/", "device/", "context/", "gl/driver_context.h", "gl/state/clip_planes.h",
                     "gl/state/color_clamp.h", "gl/state/enum_table.h", "gl/state/gl_error.h", "gl/state/groups/", "gl/state/limits.h",
                     "gl/state/punt/punt_state.h", "gl/state/state_record.h", "gl/state/validation.h",
                     "gl/texture/program_textures.h", "gl/texture/texture_format.h", "gl/vertex/attribute.h",
                     "gl/vertex/buffer_hooks.h", "gl/vertex/program_hooks.h"],
    "src/gl/": ["base/", "il/", "hw/", "shader/", "config/", "device/", "context/", "program/", "platform/", "vek/"],
    "src/capture/": ["base/", "config/", "device/", "context/", "gl/", "platform/", "vek/"],
    "src/swrast/": ["base/", "il/", "hw/", "shader/", "config/", "device/", "context/", "program/", "gl/", "platform/",
                   "vek/"],
    "src/mt/": ["base/", "config/", "context/", "gl/", "capture/", "platform/", "vek/"],
    "src/behaviour/": ["base/", "hw/", "shader/", "config/", "device/", "context/", "program/", "gl/", "mt/", "platform/",
                       "vek/"],
    "src/trace/": ["base/", "config/", "device/", "context/", "gl/", "mt/", "swrast/", "platform/", "vek/"],
    "src/wp/": ["base/", "hw/", "shader/", "config/", "device/", "context/", "program/", "gl/", "capture/", "mt/", "swrast/",
                "behaviour/", "trace/", "platform/", "vek/"],
    "src/icd/": ["base/", "config/", "device/", "jit/", "context/", "gl/", "mt/", "trace/", "wp/", "platform/", "vek/"],
    "host/platform/": ["base/", "vek/"],
    "host/gpu/": ["base/", "hw/chip/"],
    "host/kernel/": ["base/", "hw/chip/", "gpu/", "platform/", "vek/"],
    "host/runtime/": ["base/", "context/table/", "kernel/", "platform/", "vek/"],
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


def includes(top):
    for file in sorted((ROOT / top).rglob("*")):
        if file.suffix not in (".h", ".c", ".cpp", ".def", ".y"):
            continue
        path = file.relative_to(ROOT).as_posix()
        yield path, re.findall(r'^\s*#\s*include\s+"([^"]+)"', file.read_text(), re.MULTILINE)


def main():
    breaches = []
    for top in ("src", "host", "examples"):
        for path, headers in includes(top):
            breaches += [f"{path}: may not include {header}" for header in headers if not allowed(path, header)]
    return "\n".join(breaches) or None


def pairs():
    """Lists the top folders of src/ that include each other, with the count of lines each way."""
    tops = {folder.name for folder in (ROOT / "src").iterdir() if folder.is_dir()}
    lines = collections.Counter()
    for path, headers in includes("src"):
        a = path.split("/")[1]
        lines.update((a, b) for b in (header.split("/")[0] for header in headers) if b in tops and b != a)
    found = sorted(((a, b) for a, b in lines if a < b and (b, a) in lines),
                   key=lambda p: -(lines[p] + lines[p[::-1]]))
    for a, b in found:
        print(f"{a} -> {b} {lines[a, b]:4}   {b} -> {a} {lines[b, a]:4}")
    return 1 if found else None


if __name__ == "__main__":
    sys.exit(pairs() if sys.argv[1:] == ["--pairs"] else main())
