#!/usr/bin/python3
"""The include graph of the detector's core and of the demo, by unit.

    scripts/include_graph.py [--edges]

A unit is a header and its source (gestures.h and gestures.cpp are the unit
"tavrel_kinect/gestures"). Prints, per package, each unit with the units of
the project it includes, then every cycle between units (an include that
runs back up), and the demo's units that include anything of the detector's
package. Exits 1 when there is a cycle.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGES = ["tavrel_kinect", "tavrel_kinect_demo"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def unit_of(package, path):
    """The unit of a file: <package>/<name without extension>."""
    return package + "/" + os.path.splitext(os.path.basename(path))[0]


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return [m.group(1) for m in (INCLUDE.match(line) for line in f) if m]


def graph():
    edges = {}
    for package in PACKAGES:
        for sub in ("include/" + package, "src", "src/ros"):
            folder = os.path.join(ROOT, package, sub)
            if not os.path.isdir(folder):
                continue
            for name in sorted(os.listdir(folder)):
                if not name.endswith((".h", ".cpp")):
                    continue
                unit = unit_of(package, name)
                targets = edges.setdefault(unit, set())
                for inc in includes(os.path.join(folder, name)):
                    owner = inc.split("/")[0] if "/" in inc else package
                    if owner in PACKAGES:
                        target = unit_of(owner, inc)
                        if target != unit:
                            targets.add(target)
    return edges


def cycles(edges):
    found, state = [], {}

    def visit(node, path):
        state[node] = 1
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 1:
                found.append(path[path.index(nxt):] + [nxt])
            elif nxt not in state:
                visit(nxt, path + [nxt])
        state[node] = 2

    for node in sorted(edges):
        if node not in state:
            visit(node, [node])
    return found


def main():
    edges = graph()
    if "--edges" in sys.argv:
        for unit in sorted(edges):
            print("%s -> %s" % (unit, ", ".join(sorted(edges[unit])) or "-"))
        print()
    loops = cycles(edges)
    for loop in loops:
        print("cycle: " + " -> ".join(loop))
    if not loops:
        print("no cycles among %d units" % len(edges))
    upward = sorted({u for u in edges if u.startswith("tavrel_kinect_demo/")
                     for t in edges[u] if t.startswith("tavrel_kinect/")})
    print("demo units that include the detector's package: " + (", ".join(upward) or "none"))
    return 1 if loops else 0


if __name__ == "__main__":
    sys.exit(main())
