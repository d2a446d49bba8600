#!/usr/bin/env python3
"""Turns a plain-text language source into the file the client reads.

Source lines are "KEY = text" in UTF-8; "#" starts a comment line. In the
text, "\\n" stands for a line break, "\\s" for a blank (to keep one at either
end) and "\\\\" for a backslash. The output line is "KEY = " followed by the
lower-case hex of the text's UTF-8 bytes, or "-l" for an empty text.

The client keeps the first value of a key and silently ignores the rest, so
a key given twice is refused here rather than shipped.

usage: gen_language.py <source> <output>
"""
import os
import re
import sys

KEY = re.compile(r"^[A-Za-z][A-Za-z0-9_]*$")


def unescape(text, where):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        if i + 1 >= len(text):
            raise ValueError(f"{where}: a lone backslash at the end of the text")
        nxt = text[i + 1]
        if nxt == "n":
            out.append("\n")
        elif nxt == "s":
            out.append(" ")
        elif nxt == "\\":
            out.append("\\")
        else:
            raise ValueError(f"{where}: unknown escape \\{nxt}")
        i += 2
    return "".join(out)


def convert(source_path):
    lines = ["# Generated from the plain-text source; edit that file, not this one."]
    seen = {}
    with open(source_path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\r\n")
            where = f"{source_path}:{number}"
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if " = " not in line:
                raise ValueError(f"{where}: expected 'KEY = text'")
            key, text = line.split(" = ", 1)
            key = key.strip()
            if not KEY.match(key):
                raise ValueError(f"{where}: bad key {key!r}")
            if key in seen:
                raise ValueError(f"{where}: {key} is already defined on line {seen[key]}")
            seen[key] = number
            value = unescape(text.strip(), where).encode("utf-8").hex()
            lines.append(f"{key} = {value or '-l'}")
    return "\r\n".join(lines) + "\r\n"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    try:
        data = convert(sys.argv[1])
    except (OSError, ValueError, UnicodeDecodeError) as e:
        sys.exit(f"gen_language: {e}")
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[2])), exist_ok=True)
    with open(sys.argv[2], "w", encoding="ascii", newline="") as f:
        f.write(data)


if __name__ == "__main__":
    main()
