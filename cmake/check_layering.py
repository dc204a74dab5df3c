#!/usr/bin/env python3
"""Fails when a source includes a header of a module its module does not use.

The manifest (written by the build) has one line per module or checked folder:
    module|folder NAME DIR DEP,DEP,... FILE,FILE,...|*
A module owns the listed files of its folder, or all of them ("*"): two modules may share a folder. An
include "x/y.hpp" belongs to the module whose folder's parent holds x/y.hpp and which owns it; includes
that no module holds (the standard library, third-party headers) are not ours to check.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def main(manifest):
    modules = {}  # name -> (dir, direct deps)
    folders = []  # (label, dir, direct deps)
    with open(manifest, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            kind, name, folder = parts[0], parts[1], parts[2]
            # An empty dependency list leaves its field out.
            rest = parts[3:]
            owned = rest.pop() if rest else "*"
            deps = [d for d in (rest[0].split(",") if rest else []) if d]
            files = None if owned == "*" else set(f for f in owned.split(",") if f)
            if kind == "module":
                modules[name] = (folder, deps, files)
            else:
                folders.append((name, folder, deps, files))

    def closure(deps):
        seen, todo = set(), list(deps)
        while todo:
            d = todo.pop()
            if d not in seen:
                seen.add(d)
                todo.extend(modules[d][1])
        return seen

    def owns(folder, files, path):
        real = os.path.realpath(path)
        if not real.startswith(os.path.realpath(folder) + os.sep):
            return False
        return files is None or os.path.relpath(real, os.path.realpath(folder)) in files

    def owners(header):
        return sorted(n for n, (d, _, files) in modules.items()
                      if os.path.isfile(os.path.join(os.path.dirname(d), header))
                      and owns(d, files, os.path.join(os.path.dirname(d), header)))

    checks = [(n, d, [n] + deps, files) for n, (d, deps, files) in modules.items()] + folders
    faults = []
    for name, folder, uses, owned in checks:
        allowed = closure(uses)
        if not os.path.isdir(folder):
            continue
        for base, _, files in os.walk(folder):
            for file in sorted(files):
                if not file.endswith((".cpp", ".hpp", ".h")):
                    continue
                path = os.path.join(base, file)
                if not owns(folder, owned, path):
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for match in INCLUDE.finditer(text):
                    header = match.group(1)
                    found = owners(header)
                    if not found or any(o in allowed for o in found):
                        continue
                    line = text.count("\n", 0, match.start()) + 1
                    faults.append(f"{path}:{line}: {name} includes {header} of module {', '.join(found)}, "
                                  f"which {name} does not use (it uses: {', '.join(sorted(allowed - {name})) or 'nothing'})")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
