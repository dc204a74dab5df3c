"""Writes a C++ source holding every file of a folder as a byte table, looked up by relative path."""
import os
import sys

root, out = sys.argv[1], sys.argv[2]
files = []
for folder, _, names in os.walk(root):
    for name in names:
        full = os.path.join(folder, name)
        rel = os.path.relpath(full, root).replace(os.sep, "/")
        if rel.startswith(".") or "/." in rel:
            continue
        files.append((rel, full))
files.sort()

lines = ['#include <algorithm>', '#include <array>', '#include "main/assets.hpp"', '',
         'namespace zarnu::main {', 'namespace {']
for i, (rel, full) in enumerate(files):
    data = open(full, "rb").read()
    body = ",".join(str(b) for b in data) or "0"
    lines.append(f"const unsigned char a{i}[] = {{{body}}};")
lines.append(f"const std::array<Asset, {len(files)}> assets{{{{")
for i, (rel, full) in enumerate(files):
    size = os.path.getsize(full)
    lines.append(f'    Asset{{"{rel}", a{i}, {size}}},')
lines.append("}};")
lines += ['}  // namespace', '',
          'const Asset* find_asset(std::string_view path) {',
          '  auto it = std::lower_bound(assets.begin(), assets.end(), path,',
          '                             [](const Asset& a, std::string_view p) { return a.path < p; });',
          '  return it != assets.end() && it->path == path ? &*it : nullptr;',
          '}', '', '}  // namespace zarnu::main', '']
text = "\n".join(lines)
with open(out + ".tmp", "w") as f:
    f.write(text)
os.replace(out + ".tmp", out)
