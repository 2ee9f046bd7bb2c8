#!/usr/bin/env python3
"""Writes the tables of docs/settings.md from the driver's own lists. With --check, only says whether they are stale."""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOCUMENT = ROOT / "docs/settings.md"
MARK = "<!-- The rest is written by scripts/settings_doc.py. -->\n"

FILES = {"Private": "private", "Public": "public", "Guarded": "private with key"}
REGISTRY = {"EitherSet": "dword, panel", "PanelSet": "panel", "TextInBothSets": "text", "NumberInBothSets": "dword"}

# Settings that are read and kept, but whose feature the driver does not have yet, with what is missing. Take a name
# out when its feature lands.
NOT_BUILT = {}


def settings():
    heading = None
    for line in (ROOT / "src/config/settings.def").read_text().splitlines():
        row = re.match(r"SETTING\((\w+), (\w+), ([^,]+?)(, \..*?)?\)\s*// (.*)", line)
        if line.startswith("// "):
            heading = line[3:]
        elif line.startswith("SETTING") and not row:
            sys.exit(f"settings.def: error: a setting takes one line and ends with its effect: {line}")
        elif row:
            if heading:
                yield from ("", f"## {heading}", "", "| name | kind | sources | default | effect |", "|---|---|---|---|---|")
                heading = None
            kind, member, initial, options, effect = row.groups("")
            options = dict(re.findall(r'\.(\w+) = "?([^,"]+)', options))
            sources = ", ".join(filter(None, [FILES.get(options.get("file", "Private")), REGISTRY.get(options.get("registry"))]))
            if "panelName" in options:
                sources += f" as `{options['panelName']}`"
            default = options.get("tableDefault", {"true": "1", "false": "0"}.get(initial, initial))
            default = re.sub(r"(?<=\.\d)f$", "", default).replace("\\\\", "\\")
            if member in NOT_BUILT:
                effect += f" **Not built:** {NOT_BUILT.pop(member)}."
            yield f"| `{options.get('name', member)}` | {kind.lower()} | {sources} | `{default}` | {effect} |"
    if NOT_BUILT:
        sys.exit(f"settings_doc.py: error: no such setting: {', '.join(NOT_BUILT)}")


def option_groups():
    yield from ("", "## Option groups", "", "| group | members | effect |", "|---|---|---|")
    text = (ROOT / "src/config/option_groups.def").read_text()
    for name, members, effect in re.findall(r"^OPTION_GROUP\((\w+), \w+(.*?)\)(?:  // ([^\n]*))?$", text, re.M | re.S):
        names = ", ".join(re.findall(r'\w\((?:\w+, )?"(\w+)"', members))
        effect = effect or ("Limits these capabilities." if name.endswith("Caps") else "Forces this state.")
        yield f"| `{name}` | {names} | {effect} |"


def main():
    old = DOCUMENT.read_text()
    new = old.partition(MARK)[0] + MARK + "\n".join([*settings(), *option_groups()]) + "\n"
    if "--check" not in sys.argv:
        DOCUMENT.write_text(new)
    elif new != old:
        sys.exit("error: docs/settings.md is out of date; run scripts/settings_doc.py")


if __name__ == "__main__":
    main()
