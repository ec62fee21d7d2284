#!/usr/bin/env python3
"""The layer rule, checked against the links the build is made with.

Every source of a product target (a target made outside the test, benchmark and fuzz
folders) may include, with a quoted "<folder>/..." include, only headers of its own
target or of a target in the transitive closure of its links; and only a target whose
closure holds a Qt target may include a Qt header (<QString>, <QtCore/...>). The graph
is the one cmake/LayerGraph.cmake writes at configure time from the targets'
LINK_LIBRARIES, so that the rule has no copy of its own: a target or a link added in a
CMakeLists.txt is in the check without a change here.

A file is mapped to the target that lists it among its sources; an included header to
the target that lists it, by its path below the source folder or below one of that
target's include folders (a generated header). An include of a project folder's header
that no target lists is refused too: its layer cannot be known.

Usage: layers_check.py GRAPH SOURCE_ROOT [--not-product FOLDER]...
Prints every violation as "file:line: ..." and exits 1 when there is one.
"""

import argparse
import os
import re
import sys
from dataclasses import dataclass, field

QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
ANGLE_INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]+)>")
# Qt's headers as the project includes them: <QString>, <QtWidgets/QWidget>.
QT_HEADER = re.compile(r"^Q[A-Za-z]")
LINK_ONLY = re.compile(r"^\$<LINK_ONLY:([^$<>]+)>$")


@dataclass
class Target:
    name: str
    dir: str = ""
    sources: list = field(default_factory=list)
    includes: list = field(default_factory=list)
    links: list = field(default_factory=list)


def read_graph(path):
    """The targets of a graph file, by name."""
    targets = {}
    current = None
    with open(path, encoding="utf-8") as graph:
        for line in graph:
            key, _, value = line.rstrip("\n").partition("\t")
            if key == "target":
                current = targets.setdefault(value, Target(value))
            elif key == "dir":
                current.dir = os.path.normpath(value)
            elif key == "source":
                current.sources.append(os.path.normpath(value))
            elif key == "include":
                current.includes.append(os.path.normpath(value))
            elif key == "link":
                current.links.append(value)
    return targets


def link_name(entry):
    """The target an entry of LINK_LIBRARIES names, or None (a flag, a generator
    expression other than $<LINK_ONLY:...>, a directory marker ::@...)."""
    only = LINK_ONLY.match(entry)
    if only:
        entry = only.group(1)
    if not entry or entry.startswith("::@") or "$<" in entry or entry.startswith("-"):
        return None
    return entry


def closure(targets, name):
    """Every link entry reachable from target `name` (itself excluded): the project's
    targets through their own links, imported targets (Qt6::Widgets) as they stand."""
    seen = set()
    todo = [name]
    while todo:
        for entry in targets[todo.pop()].links:
            linked = link_name(entry)
            if linked and linked not in seen and linked != name:
                seen.add(linked)
                if linked in targets:
                    todo.append(linked)
    return seen


def inside(path, folder):
    return os.path.commonpath([path, folder]) == folder


def relative(path, root):
    return os.path.relpath(path, root).replace(os.sep, "/")


def header_owners(targets, root):
    """Include name ("run/stop_request.h") -> the targets that list that header."""
    owners = {}
    for target in targets.values():
        for source in target.sources:
            for base in [root] + target.includes:
                if inside(source, base):
                    owners.setdefault(relative(source, base), set()).add(target.name)
    return owners


def is_product(target, root, not_product):
    return inside(target.dir, root) and not any(
        inside(target.dir, os.path.join(root, folder)) for folder in not_product)


def folder_of(target, root):
    return relative(target.dir, root) if inside(target.dir, root) else target.dir


def check(graph_path, root, not_product):
    """(violations, number of files checked)."""
    root = os.path.normpath(os.path.abspath(root))
    targets = read_graph(graph_path)
    owners = header_owners(targets, root)
    project_folders = {folder_of(t, root).split("/")[0]
                       for t in targets.values() if inside(t.dir, root)}
    violations = []
    checked = set()
    for target in sorted(targets.values(), key=lambda t: t.name):
        if not is_product(target, root, not_product):
            continue
        reach = closure(targets, target.name)
        has_qt = any(name.startswith("Qt") for name in reach)
        here = folder_of(target, root)
        for source in target.sources:
            if not os.path.isfile(source):
                continue
            checked.add(source)
            shown = relative(source, root) if inside(source, root) else source
            with open(source, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    where = f"{shown}:{number}: {target.name} ({here}/)"
                    quoted = QUOTED_INCLUDE.match(line)
                    angle = ANGLE_INCLUDE.match(line)
                    if quoted and "/" in quoted.group(1):
                        name = quoted.group(1)
                        found = owners.get(name)
                        if found is None:
                            if name.split("/")[0] in project_folders:
                                violations.append(
                                    f'{where} includes "{name}", which no target lists '
                                    "among its sources, so its layer is unknown")
                            continue
                        if target.name in found or found & reach:
                            continue
                        owner = targets[sorted(found)[0]]
                        violations.append(
                            f'{where} includes "{name}" of {owner.name} '
                            f"({folder_of(owner, root)}/): the edge {here} -> "
                            f"{folder_of(owner, root)} is not in the layer graph "
                            f"({target.name} does not link {owner.name})")
                    elif angle and QT_HEADER.match(angle.group(1)) and not has_qt:
                        violations.append(
                            f"{where} includes Qt's <{angle.group(1)}>, and "
                            f"{target.name} links no Qt target: only the window's "
                            "layer includes Qt")
    return violations, len(checked)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("graph")
    parser.add_argument("root")
    parser.add_argument("--not-product", action="append", default=[])
    args = parser.parse_args()
    violations, files = check(args.graph, args.root, args.not_product)
    for violation in violations:
        print(violation)
    if files == 0:
        print(f"no product source file found in {args.graph}")
        return 1
    print(f"{files} product files checked, {len(violations)} layer violations")
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main())
