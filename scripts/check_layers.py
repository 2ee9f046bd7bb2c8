#!/usr/bin/env python3
"""Checks that each folder includes only what its layer allows, that no two top folders of src/ include each other,
that no two files of src/ and host/ share a name (READMEs and CMake lists aside), and that identifiers spell colour
as color, as GL's own names do; comments and string literals keep their spelling.

With --pairs it prints, for every two top folders of src/ that include each other, how many #include lines go each
way, and exits with failure if there are any. With --links BUILD it checks the libraries of a build of src/: each may
refer only to what it defines itself or what the folders below it define, those that it may include and theirs, so
that a call up to a higher folder goes through a seam that the lower one declares and the higher one fills.
"""

import collections
import pathlib
import re
import subprocess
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
    "src/program/": ["base/", "shader/", "device/", "context/", "vek/"],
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


# The folders over the libraries each declare into a namespace of their own, `vek::gl` for src/gl/; only the base
# library and the lower libraries (which have theirs) may declare straight into `vek`.
OWN_NAMESPACE = ["behaviour", "capture", "config", "context", "device", "gl", "icd", "jit", "mt", "program", "shader",
                 "swrast", "trace", "wp", "hw"]


FORWARD = re.compile(r"\s*((struct|class|union) \w+|enum class \w+ : \w+);\s*$")


def namespaces():
    for top in OWN_NAMESPACE:
        for file in sorted((ROOT / "src" / top).rglob("*")):
            path = file.relative_to(ROOT).as_posix()
            if file.suffix not in (".h", ".cpp", ".def") or path.startswith(("src/hw/chip/", "src/hw/yolt/",
                                                                             "src/hw/vorn/")):
                continue
            text = file.read_text()
            for block in re.finditer(r"^namespace vek\s*\{(.*?)^\}", text, re.MULTILINE | re.DOTALL):
                # A type of the base library or of a lower one may be declared ahead in the namespace where it lives.
                if all(FORWARD.match(line) for line in block.group(1).splitlines() if line.strip()):
                    continue
                number = text.count("\n", 0, block.start()) + 1
                yield f"{path}:{number}: declares straight into namespace vek, not vek::{top}"


def main():
    breaches = list(namespaces())
    for top in ("src", "host", "examples"):
        for path, headers in includes(top):
            breaches += [f"{path}: may not include {header}" for header in headers if not allowed(path, header)]
    breaches += [f"src/{a}/ and src/{b}/ include each other" for a, b in mutual()]
    breaches += [f"{', '.join(paths)}: one file name" for paths in shared_names()]
    breaches += [f"{path}:{line}: {name}: identifiers spell colour as color" for path, line, name in colours()]
    return "\n".join(breaches) or None


def shared_names():
    """The files of src/ and host/ that have another's name: each is to be found by its name alone."""
    found = collections.defaultdict(list)
    for top in ("src", "host"):
        for file in sorted((ROOT / top).rglob("*")):
            if file.is_file() and file.name not in ("README.md", "CMakeLists.txt"):
                found[file.name].append(file.relative_to(ROOT).as_posix())
    return [paths for paths in found.values() if len(paths) > 1]


# Comments and literals keep the spelling of their prose and their bytes; only the code between them is read.
PROSE = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])+\'', re.DOTALL)


def colours():
    """Identifiers that spell colour with a u: the code says color, as GL's own names do."""
    for top in ("src", "host", "tests", "bench", "fuzz", "examples", "include"):
        for file in sorted((ROOT / top).rglob("*")):
            if file.suffix not in (".h", ".c", ".cpp", ".def", ".inc", ".y", ".in"):
                continue
            text = file.read_text()
            code = PROSE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)
            for match in re.finditer(r"\b\w*olour\w*", code, re.IGNORECASE):
                yield file.relative_to(ROOT).as_posix(), code.count("\n", 0, match.start()) + 1, match.group(0)


def mutual():
    """The top folders of src/ that include each other, with the count of lines each way."""
    tops = {folder.name for folder in (ROOT / "src").iterdir() if folder.is_dir()}
    lines = collections.Counter()
    for path, headers in includes("src"):
        a = path.split("/")[1]
        lines.update((a, b) for b in (header.split("/")[0] for header in headers) if b in tops and b != a)
    found = sorted(((a, b) for a, b in lines if a < b and (b, a) in lines),
                   key=lambda p: -(lines[p] + lines[p[::-1]]))
    return {(a, b): (lines[a, b], lines[b, a]) for a, b in found}


def pairs():
    found = mutual()
    for (a, b), (there, back) in found.items():
        print(f"{a} -> {b} {there:4}   {b} -> {a} {back:4}")
    return 1 if found else None


def symbols(library, kind):
    listing = subprocess.run(["nm", "-g", f"--{kind}-only", library], capture_output=True, text=True, check=True)
    return {line.split()[-1] for line in listing.stdout.splitlines() if line and not line.endswith(":")}


def links(build):
    """Lists the symbols that a library of src/ takes from a folder that it may not include."""
    libraries = {folder.name: build / "src" / folder.name / f"libvek_{folder.name}.a"
                 for folder in sorted((ROOT / "src").iterdir()) if folder.is_dir()}
    missing = [name for name, library in libraries.items() if not library.exists()]
    if missing:
        return f"{build}: no library for {', '.join(missing)}; build vekdrvgl first"
    defined = collections.defaultdict(set)
    for name, library in libraries.items():
        for symbol in symbols(library, "defined"):
            defined[symbol].add(name)
    # What a folder may include, it may also reach through what those folders may include.
    below = {name: {header.split("/")[0] for header in ONLY[f"src/{name}/"]} & libraries.keys() for name in libraries}
    reach = {}
    for name in libraries:
        reach[name], todo = {name}, [name]
        while todo:
            for lower in below[todo.pop()] - reach[name]:
                reach[name].add(lower)
                todo.append(lower)
    breaches = []
    for name, library in libraries.items():
        may = reach[name]
        for symbol in sorted(symbols(library, "undefined")):
            owners = defined.get(symbol, set())
            if owners and not owners & may:
                breaches.append((name, "/".join(sorted(owners)), symbol))
    if not breaches:
        return None
    names = subprocess.run(["c++filt"], input="\n".join(b[2] for b in breaches), capture_output=True, text=True,
                           check=True).stdout.splitlines()
    return "\n".join(f"src/{name}/ refers to {shown}, which only src/{owner}/ defines"
                     for (name, owner, _), shown in zip(breaches, names))


if __name__ == "__main__":
    if sys.argv[1:2] == ["--links"] and len(sys.argv) == 3:
        sys.exit(links(pathlib.Path(sys.argv[2]).resolve()))
    sys.exit(pairs() if sys.argv[1:] == ["--pairs"] else main())
