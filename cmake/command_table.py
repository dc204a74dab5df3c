#!/usr/bin/env python3
"""Writes everything the command table (app/src/main/commands.json) decides: the router's rows and the
handlers that decode arguments for the C++ build, and the interface's table.json and table.gen.ts.

    command_table.py --cpp DIR   the C++ includes (the build runs this)
    command_table.py --ui DIR    the interface's two files (run after changing the table, then commit them)
    command_table.py --check DIR fails when DIR's two files differ from what the table makes

A row holds: "name"; "run" ("at_once" answers on the calling thread, "task" on a worker); "urgent" (never
waits for a free worker); "built" (false: the interface marks it not yet available); "body" (false: no body
yet, the command answers that it is not available); "custom" (a hand-written handle_NAME in handlers.cpp
decodes its arguments); "state" (false: the body does not take the application state); "read"/"write" (the
argument, the body's first, that must pass the user's read or write grant first); "args", in the order they
are decoded, each with "key" (lower camel case, as on the wire), "type", "optional" (absent or null means
none) and "default" (what the interface sends when the caller gives nothing). An argument of type "first_rows" (a row
count, optional, the last) is not handed to the body: given, the reply becomes {"value": the body's reply, "status": what
status answers after it, "rows": what fetch_rows answers for that many rows from the top}, so that the page draws
the view a step made from this one reply.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "..", "app", "src", "main", "commands.json")
REGENERATE = "python3 cmake/command_table.py --ui ui/src/commands"

# Argument types: the C++ decoded type and the interface's TypeScript type.
SCALARS = {
    "text": ("Text", "string"),
    "path": ("Text", "string"),
    "bool": ("bool", "boolean"),
    "i64": ("i64", "number"),
    "u64": ("u64", "number"),
    "u32": ("u32", "number"),
    "size": ("Size", "number"),
    "width": ("Width", "[string, number]"),
    # Values whose own reader decodes them: the interface sends them as it builds them.
    "op": ("state::Op", "unknown"),
    "recipe": ("state::Recipe", "unknown"),
    "options": ("access::Options", "unknown"),
    "settings": ("settings::Settings", "unknown"),
    "chart": ("nl::ChartReq", "unknown"),
    "reshape": ("reshape::Reshape", "unknown"),
    "rules": ("std::vector<batch::Rule>", "unknown[]"),
    "plan": ("std::vector<nl::Intent>", "unknown[]"),
    "block": ("std::vector<Texts>", "string[][]"),
    "json": (None, "unknown"),
    "first_rows": (None, "number"),
}


def cpp_type(t):
    if t.startswith("list<") and t.endswith(">"):
        inner = cpp_type(t[5:-1])
        return "Texts" if inner == "Text" else f"std::vector<{inner}>"
    if t not in SCALARS or SCALARS[t][0] is None:
        raise SystemExit(f"no C++ type for argument type {t}")
    return SCALARS[t][0]


def ts_type(t):
    if t.startswith("list<") and t.endswith(">"):
        inner = ts_type(t[5:-1])
        return f"{inner}[]" if inner.isidentifier() or inner.endswith("]") else f"({inner})[]"
    if t not in SCALARS:
        raise SystemExit(f"unknown argument type {t}")
    return SCALARS[t][1]


def load(path=TABLE):
    with open(path, encoding="utf-8") as f:
        rows = json.load(f)
    names = [r["name"] for r in rows]
    if len(set(names)) != len(names):
        raise SystemExit("a command name is in the table twice")
    for r in rows:
        grant = r.get("read") or r.get("write")
        if grant and (not r["args"] or r["args"][0]["key"] != grant):
            raise SystemExit(f"{r['name']}: the granted argument must be the first")
    return rows


def handler(r):
    if r.get("custom"):
        return "handle_" + r["name"]
    if r.get("body") is False:
        return "handle_not_available"
    return "handle_" + r["name"]


def cpp_rows(rows):
    out = ["// Generated from app/src/main/commands.json by cmake/command_table.py; do not edit.\n"]
    for r in sorted(rows, key=lambda r: r["name"]):
        mode = "Mode::at_once" if r["run"] == "at_once" else "Mode::task"
        built = "false" if r.get("built") is False else "true"
        urgent = "true" if r.get("urgent") else "false"
        out.append(f'    {{"{r["name"]}", {mode}, {handler(r)}, {built}, {urgent}}},\n')
    return "".join(out)


def cpp_declarations(rows):
    out = ["// Generated from app/src/main/commands.json by cmake/command_table.py; do not edit.\n"]
    for r in rows:
        if handler(r) != "handle_not_available":
            out.append(f"Outcome {handler(r)}(const Request& r);\n")
    return "".join(out)


def cpp_handlers(rows):
    out = ["// Generated from app/src/main/commands.json by cmake/command_table.py; do not edit.\n"]
    for r in rows:
        if r.get("custom") or r.get("body") is False:
            continue
        wrap = "READING" if r.get("read") else "WRITING" if r.get("write") else "BODY"
        run = "run" if r.get("state", True) else "run_without_state"
        args = "".join(
            f', {"Optional" if a.get("optional") else "Required"}<{cpp_type(a["type"])}>{{"{a["key"]}"}}'
            for a in r["args"] if a["type"] != "first_rows")
        call = f"{run}(r, {wrap}({r['name']}){args})"
        first = [a for a in r["args"] if a["type"] == "first_rows"]
        if first:
            if len(first) > 1 or not first[0].get("optional") or r["args"][-1] is not first[0] or run != "run":
                raise SystemExit(f"{r['name']}: a first_rows argument is optional, the last, and of a body that takes the state")
            call = f'run_with_first_rows(r, "{first[0]["key"]}", {wrap}({r["name"]}){args})'
        out.append(f"Outcome handle_{r['name']}(const Request& r) {{\n"
                   f"  return {call};\n}}\n")
    return "".join(out)


def ui_table(rows):
    lines = []
    for r in rows:
        keys = []
        for a in r["args"]:
            key = {"key": a["key"]}
            if "default" in a:
                key["default"] = a["default"]
            keys.append(key)
        entry = {"name": r["name"], "keys": keys}
        if r.get("built") is False:
            entry["notYet"] = True
        lines.append("  " + json.dumps(entry))
    return "[\n" + ",\n".join(lines) + "\n]\n"


def ui_types(rows):
    out = [f"// Generated from the command table by cmake/command_table.py; do not edit. Regenerate: {REGENERATE}\n",
           "export interface CommandArgs {\n"]
    for r in rows:
        if not r["args"]:
            out.append(f"  {r['name']}: Record<string, never>;\n")
            continue
        members = []
        for a in r["args"]:
            t = ts_type(a["type"])
            loose = a.get("optional") or "default" in a
            if loose and "default" in a and a["default"] is None:
                t += " | null"
            members.append(f"{a['key']}{'?' if loose else ''}: {t}")
        out.append(f"  {r['name']}: {{ {'; '.join(members)} }};\n")
    out.append("}\n")
    out.append("export type CommandName = keyof CommandArgs;\n")
    out.append("export const COMMAND_NAMES: readonly CommandName[] = [\n")
    out.extend(f"  {json.dumps(r['name'])},\n" for r in rows)
    out.append("];\n")
    return "".join(out)


def write(path, text):
    # Unchanged files keep their time, so that nothing that depends on them builds again.
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    if len(argv) != 3 or argv[1] not in ("--cpp", "--ui", "--check"):
        print(__doc__, file=sys.stderr)
        return 2
    rows = load()
    target = argv[2]
    if argv[1] == "--cpp":
        os.makedirs(target, exist_ok=True)
        write(os.path.join(target, "command_rows.inc"), cpp_rows(rows))
        write(os.path.join(target, "command_handlers.hpp"), cpp_declarations(rows))
        write(os.path.join(target, "command_handlers.inc"), cpp_handlers(rows))
        return 0
    made = {"table.json": ui_table(rows), "table.gen.ts": ui_types(rows)}
    if argv[1] == "--ui":
        os.makedirs(target, exist_ok=True)
        for name, text in made.items():
            write(os.path.join(target, name), text)
        return 0
    stale = []
    for name, text in made.items():
        try:
            with open(os.path.join(target, name), encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except FileNotFoundError:
            pass
        stale.append(name)
    if stale:
        print(f"{', '.join(stale)} in {target} differ from the command table; regenerate them with: {REGENERATE}",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
