#!/usr/bin/env python3
"""Fails when a source includes a header of a module its module does not use.

The manifest (written by the build) has one line per module or checked folder:
    module|folder NAME DIR DEP,DEP,...
An include "x/y.hpp" belongs to the module whose folder's parent holds x/y.hpp; includes that no
module holds (the standard library, third-party headers) are not ours to check.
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
            deps = [d for d in (parts[3].split(",") if len(parts) > 3 else []) if d]
            if kind == "module":
                modules[name] = (folder, deps)
            else:
                folders.append((name, folder, deps))

    def closure(deps):
        seen, todo = set(), list(deps)
        while todo:
            d = todo.pop()
            if d not in seen:
                seen.add(d)
                todo.extend(modules[d][1])
        return seen

    def owners(header):
        return sorted(n for n, (d, _) in modules.items()
                      if os.path.isfile(os.path.join(os.path.dirname(d), header))
                      and os.path.realpath(os.path.join(os.path.dirname(d), header)).startswith(
                          os.path.realpath(d) + os.sep))

    checks = [(n, d, [n] + deps) for n, (d, deps) in modules.items()] + folders
    faults = []
    for name, folder, uses in checks:
        allowed = closure(uses)
        if not os.path.isdir(folder):
            continue
        for base, _, files in os.walk(folder):
            for file in sorted(files):
                if not file.endswith((".cpp", ".hpp", ".h")):
                    continue
                path = os.path.join(base, file)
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
