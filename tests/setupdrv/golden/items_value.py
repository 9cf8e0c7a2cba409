#!/usr/bin/env python3
"""Rewrites the "Items" value of software.reg from program_group.txt, in the layout that
`ntmachine reg export` writes: REG_MULTI_SZ as hex(7), lines cut before column 80."""
import pathlib
import re

HERE = pathlib.Path(__file__).resolve().parent
LINE_WIDTH = 80


def items_bytes():
    lines = (HERE / "program_group.txt").read_text().splitlines()
    items = [line for line in lines if line and not line.startswith("#")]
    if len(items) != 9 or any(line.count("\t") != 1 for line in items):
        raise SystemExit("program_group.txt: nine lines of a title, a tab and a command line")
    return b"".join(item.encode("ascii") + b"\0" for item in items) + b"\0"


def hex_lines(name, data):
    out, line = [], f'"{name}"=hex(7):'
    for i, byte in enumerate(data):
        if len(line) + 4 > LINE_WIDTH - 1:
            out.append(line + "\\")
            line = "  "
        line += f"{byte:02x}" + ("," if i + 1 < len(data) else "")
    out.append(line)
    return "\n".join(out) + "\n"


def main():
    reg = HERE / "software.reg"
    text = reg.read_text()
    value = re.compile(r'^"Items"=hex\(7\):(?:.*\\\n)*.*\n', re.M)
    if len(value.findall(text)) != 1:
        raise SystemExit("software.reg: exactly one \"Items\" value expected")
    reg.write_text(value.sub(lambda _: hex_lines("Items", items_bytes()), text))


if __name__ == "__main__":
    main()
