#!/usr/bin/python3
"""Checks that every include of the engine and the application points down.

The layer map is the one in README.md (the lines after "Layers, from the
bottom up"), so the map a reader sees is the map that is checked. Each
"#include "engine/..."" or "#include "app/..."" of a source or header under
engine/ and app/ must name a file of the includer's own layer or of one
below it. A file the map does not place fails as well: a new module gets its
place in the map before it is used.

A map entry names a module: "checks" holds engine/checks.hpp, .cpp and the
files of engine/checks/; a more particular entry ("checks/row", "epdm/")
takes its files out of the module's layer; "app" holds all of app/.

Usage: check_layers.py [ROOT]   (ROOT defaults to the checkout holding this
script). Prints one line per include against the map, naming file and line,
and exits with 1 when there is any.
"""

import pathlib
import re
import sys

MAP_HEAD = "Layers, from the bottom up"
MAP_LINE = re.compile(r"^\s+(\d+) ([^:]+): (.+)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"((?:engine|app)/[^"]+)"')
SOURCES = (".hpp", ".cpp", ".h", ".cc")


def read_map(readme):
    """The layers of README.md: module name -> (number, layer name)."""
    lines = readme.read_text(encoding="utf-8").splitlines()
    start = next((i for i, line in enumerate(lines) if line.startswith(MAP_HEAD)), None)
    if start is None:
        raise SystemExit(f"check_layers: {readme} has no layer map (a line starting \"{MAP_HEAD}\")")
    layers = {}
    i = start + 1
    while i < len(lines) and not MAP_LINE.match(lines[i]):
        i += 1
    while i < len(lines) and MAP_LINE.match(lines[i]):
        number, name, modules = MAP_LINE.match(lines[i]).groups()
        for module in modules.split():
            if module in layers:
                raise SystemExit(f"check_layers: {readme}:{i + 1}: {module} is placed twice in the layer map")
            layers[module] = (int(number), name.strip())
        i += 1
    if not layers:
        raise SystemExit(f"check_layers: {readme}: the layer map after \"{MAP_HEAD}\" is empty")
    return layers


def unit_of(path):
    """engine/checks/row.hpp -> checks/row; app/shell/main.cpp -> app/shell/main."""
    p = pathlib.PurePosixPath(path)
    parts = list(p.with_suffix("").parts)
    if parts and parts[0] == "engine":
        parts = parts[1:]
    return parts


def layer_of(path, layers):
    """The layer of a file, from its most particular map entry, or None."""
    parts = unit_of(path)
    for n in range(len(parts), 0, -1):
        name = "/".join(parts[:n])
        if n == len(parts) and name in layers:
            return layers[name]
        if n < len(parts) and name + "/" in layers:
            return layers[name + "/"]
        if n < len(parts) and name in layers:
            return layers[name]
    return None


def check(root):
    layers = read_map(root / "README.md")
    faults = []
    for top in ("engine", "app"):
        for file in sorted((root / top).rglob("*")):
            if file.suffix not in SOURCES or not file.is_file():
                continue
            rel = file.relative_to(root).as_posix()
            own = layer_of(rel, layers)
            if own is None:
                faults.append(f"{rel}:1: {rel} is not on the layer map in README.md")
                continue
            for number, line in enumerate(file.read_text(encoding="utf-8").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                theirs = layer_of(target, layers)
                if theirs is None:
                    faults.append(f"{rel}:{number}: {target} is not on the layer map in README.md")
                elif theirs[0] > own[0]:
                    faults.append(
                        f"{rel}:{number}: {rel} (layer {own[0]}, {own[1]}) includes {target} "
                        f"(layer {theirs[0]}, {theirs[1]}), a layer above it"
                    )
    return faults


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_layers: {len(faults)} include(s) against the layer map")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
