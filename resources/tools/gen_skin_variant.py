#!/usr/bin/env python3
"""Writes one style sheet of a skin that is the base skin in other colours.

The variant file has a "[colours]" section of "#rrggbb -> #rrggbb" lines and
one "[<sheet>]" section per generated sheet, holding the text that replaces
the base sheet's opening /* ... */ comment (an empty section keeps it).
Outside sheet sections, blank lines and lines starting with "# " are notes.
Colours are matched as written in the base sheets: six lower-case digits.

usage: gen_skin_variant.py <variant> <sheet> <base sheet> <output>
"""
import os
import re
import sys

COLOUR = re.compile(r"#[0-9a-f]{6}\b")
SWAP = re.compile(r"^(#[0-9a-f]{6}) -> (#[0-9a-f]{6})$")
SECTION = re.compile(r"^\[([^\]]+)\]$")


def read_variant(path):
    colours = {}
    sheets = {}
    section = None
    with open(path, encoding="utf-8", newline="") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            where = f"{path}:{number}"
            heading = SECTION.match(line)
            if heading:
                section = heading.group(1)
                if section in sheets or (section == "colours" and colours):
                    raise ValueError(f"{where}: [{section}] appears twice")
                if section != "colours":
                    sheets[section] = []
                continue
            if section is not None and section != "colours":
                sheets[section].append(raw)
                continue
            if not line.strip() or line.startswith("# "):
                continue
            swap = SWAP.match(line) if section == "colours" else None
            if not swap:
                raise ValueError(f"{where}: expected '#rrggbb -> #rrggbb' under [colours]")
            if swap.group(1) in colours:
                raise ValueError(f"{where}: {swap.group(1)} is already swapped")
            colours[swap.group(1)] = swap.group(2)
    return colours, {name: "".join(text).rstrip("\n") for name, text in sheets.items()}


def generate(variant_path, sheet, base_path):
    colours, sheets = read_variant(variant_path)
    if sheet not in sheets:
        raise ValueError(f"{variant_path}: no [{sheet}] section")
    with open(base_path, encoding="utf-8", newline="") as f:
        text = f.read()
    comment = sheets[sheet]
    if comment:
        end = text.find("*/")
        if not text.startswith("/*") or end < 0:
            raise ValueError(f"{base_path}: does not open with a comment to replace")
        text = comment + text[end + 2 :]
    return COLOUR.sub(lambda m: colours.get(m.group(0), m.group(0)), text)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    try:
        data = generate(sys.argv[1], sys.argv[2], sys.argv[3])
    except (OSError, ValueError, UnicodeDecodeError) as e:
        sys.exit(f"gen_skin_variant: {e}")
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[4])), exist_ok=True)
    with open(sys.argv[4], "w", encoding="utf-8", newline="") as f:
        f.write(data)


if __name__ == "__main__":
    main()
