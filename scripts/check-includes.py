#!/usr/bin/env python3
"""Checks the include graph of src/: no folder includes one of a higher floor or
a sibling of its own floor, and no units (a header and its .cpp count as one)
include each other in a circle. The build enforces the floors too (each
floor's library sees only the folders below it); this also catches circles
inside a floor. Prints what it finds; exits 1 on any finding."""
import os
import re
import sys

# The floors of src/, from the ground up; folders on one floor must not meet.
FLOORS = [["base"], ["image", "io"], ["codec"], ["pipeline"], ["steps"], ["job"], ["app", "cli"]]
FLOOR_OF = {folder: n for n, floor in enumerate(FLOORS) for folder in floor}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
units = {}  # "folder/Name" -> set of units it includes
problems = []
for folder, _, files in os.walk(root):
    for name in files:
        if not name.endswith((".h", ".cpp")):
            continue
        path = os.path.join(folder, name)
        rel = os.path.relpath(path, root)
        top = rel.split(os.sep)[0]
        unit = os.path.splitext(rel)[0].replace(os.sep, "/")
        deps = units.setdefault(unit, set())
        for target in INCLUDE.findall(open(path, encoding="utf-8").read()):
            target_top = target.split("/")[0]
            if target_top not in FLOOR_OF:
                problems.append(f"{rel}: includes {target}, which is in no folder of src/")
                continue
            if target_top != top and FLOOR_OF[target_top] >= FLOOR_OF.get(top, len(FLOORS)):
                problems.append(f"{rel}: includes {target}, on the floor of {target_top}/, "
                                f"not below {top}/")
            target_unit = os.path.splitext(target)[0]
            if target_unit != unit:
                deps.add(target_unit)

# Circles between units: a depth-first search for a path back to its start.
state = {}
def visit(unit, path):
    state[unit] = "open"
    for dep in sorted(units.get(unit, ())):
        if state.get(dep) == "open":
            circle = path[path.index(dep):] + [dep]
            problems.append("circle: " + " -> ".join(circle))
        elif dep not in state:
            visit(dep, path + [dep])
    state[unit] = "done"

for unit in sorted(units):
    if unit not in state:
        visit(unit, [unit])

for p in problems:
    print(p)
print(f"include graph of src/: {len(units)} units, {len(problems)} problems")
sys.exit(1 if problems else 0)
