#!/usr/bin/env python3
"""Hostile lines for the command runner, run on request (not part of the suite).

Feeds zarnu-cli batches of generated lines over every command of the table: well-formed calls with
awkward values (NUL, deep nesting, huge and negative numbers, wrong types, invalid UTF-8, special files,
SQL fragments, unbounded formulas), operations of every kind, and lines that are not JSON at all. Each batch
opens a small file first, so that the commands that need a tab have one. A batch fails when the runner
exits non-zero or by a signal, prints a sanitizer report, answers a line that is not one JSON object with
"ok" or "err", answers a different number of lines than it was given, or does not finish within its time.

    python3 app/tests/fuzz/fuzz_runner.py --cli build-asan/app/zarnu-cli --lines 50000 [--jobs 4]

Prints one JSON summary line; exits 1 when any batch failed (the failing batches are kept for replay).
"""

import argparse
import concurrent.futures
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "..", "..", "..", "ui", "src", "commands", "table.json")

OP_KINDS = {
    "filter": ["col", "kind", "value"],
    "unfilter": ["idx"],
    "sort": ["col", "desc"],
    "unsort": [],
    "edit": ["rid", "col", "value"],
    "drop_column": ["col"],
    "add_column": ["name", "expr", "to"],
    "fill": ["col", "cells"],
    "mask": ["col", "mode"],
    "unmask": ["col"],
    "replace": ["col", "find", "with", "case", "whole"],
    "standardize": ["col", "map"],
    "clean": ["col", "how"],
    "to_number": ["col", "bad"],
    "fix_bad": ["col", "kind", "with"],
    "dedupe": ["cols"],
    "dedupe_near": ["cols", "rids"],
    "delete_rows": ["rids"],
    "split": ["col", "sep", "into"],
    "paste": ["cells", "added"],
    "fill_down": ["col", "ranges", "rows", "value", "mode"],
    "date_format": ["col", "to", "reading"],
    "add_rows": ["rows", "lines", "before"],
    "rename_column": ["col", "to"],
    "move_column": ["col", "to"],
    "move_rows": ["rids", "before"],
    "highlight": ["col", "kind", "value", "tone", "row"],
    "paint": ["rids", "cols", "tone"],
    "unhighlight": ["col", "kind", "value"],
}

ENDLESS = "(WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT max(n) FROM r)"

FORMULAS = [
    "amount * 2",
    "repeat('x', 2147483647)",
    "length(repeat(name, 100000000))",
    ENDLESS,
    "1/0",
    "name || '\u0000'",
    "(SELECT * FROM data)",
    "read_csv('/etc/passwd')",
    "'a'); DROP TABLE data; --",
    "lpad(name, 2000000000, 'x')",
    "range(1000000000)",
    ")",
    "",
]


def awkward_text(rng):
    choices = [
        "",
        " ",
        "Oslo",
        "a\u0000b",
        "\u0000",
        "\ufeffid",
        "\ud7ff\ue000\U0010ffff",
        "x" * rng.choice([1, 255, 4096, 70000]),
        "' OR 1=1 --",
        '"; DROP TABLE data; --',
        "%s%n%x",
        "../../../../etc/passwd",
        "/dev/zero",
        "name",
        "amount",
        "__rid",
        "NaN",
        "-0",
        "1e309",
        "%Y-%m-%d",
        "%",
        "\\",
        "\n\r\t",
        "é" * 50,
        "🙂",
    ]
    return rng.choice(choices + FORMULAS)


def awkward_number(rng):
    return rng.choice([0, 1, -1, 2, 7, 255, 256, 65535, 2**31 - 1, 2**31, 2**53, 2**63 - 1, -(2**63), 2**64,
                       1.5, -0.0, 1e300, 10**30])


def nested(rng, depth):
    value = rng.choice([1, "x", None, True])
    for _ in range(depth):
        value = [value] if rng.random() < 0.5 else {"k": value}
    return value


def awkward_value(rng, paths, depth=0):
    roll = rng.random()
    if roll < 0.3:
        return awkward_text(rng)
    if roll < 0.5:
        return awkward_number(rng)
    if roll < 0.6:
        return rng.choice(paths)
    if roll < 0.65:
        return rng.choice([True, False, None])
    if roll < 0.8 and depth < 3:
        return [awkward_value(rng, paths, depth + 1) for _ in range(rng.randint(0, 4))]
    if roll < 0.9 and depth < 3:
        return {awkward_text(rng)[:20]: awkward_value(rng, paths, depth + 1) for _ in range(rng.randint(0, 3))}
    if roll < 0.93:
        return nested(rng, rng.choice([10, 126, 127, 128, 300]))
    return {}


def operation(rng, paths):
    kind = rng.choice(list(OP_KINDS))
    op = {"type": kind}
    for key in OP_KINDS[kind]:
        if rng.random() < 0.9:
            if key in ("col", "name") and rng.random() < 0.6:
                op[key] = rng.choice(["name", "amount", "city", "Name", "nope"])
            elif key == "expr":
                op[key] = rng.choice(FORMULAS)
            else:
                op[key] = awkward_value(rng, paths)
    if rng.random() < 0.05:
        op[awkward_text(rng)[:10]] = 1
    return op


def call(rng, commands, paths):
    command = rng.choice(commands)
    args = {}
    for key in command["keys"]:
        if rng.random() < 0.85:
            if key["key"] == "op":
                args["op"] = operation(rng, paths)
            elif key["key"] in ("path", "dest"):
                args[key["key"]] = rng.choice(paths)
            else:
                args[key["key"]] = awkward_value(rng, paths)
    if rng.random() < 0.05:
        args[awkward_text(rng)[:10]] = awkward_value(rng, paths)
    if command["name"] == "run_sql" and args.get("sql") == ENDLESS:
        # The console runs what is typed until its Stop, which the runner cannot send while it waits for the reply.
        args["sql"] = ENDLESS.replace("FROM r)", "FROM r WHERE n < 100000)", 1)
    return {"cmd": command["name"], "args": args}


def broken_line(rng):
    return rng.choice([
        "",
        "{",
        "[]",
        "null",
        '{"cmd": 5}',
        '{"cmd": "status", "args": {}, "extra": 1}',
        '{"wait": -1}',
        '{"wait": "x"}',
        '{"cmd":"status","args":' + "[" * 100000 + "]" * 100000 + "}",
        '{"cmd":"app_version","args":' + "{\"a\":" * 5000 + "1" + "}" * 5000 + "}",
        '{"cmd":"' + "\\u0000" + '"}',
        '{"cmd":"status","args":{"x":"\\ud800"}}',
        '{"cmd":"status"' + " " * 10000,
    ])


def encode(rng, value):
    text = json.dumps(value, ensure_ascii=rng.random() < 0.5)
    if rng.random() < 0.02:
        # Bytes that are not UTF-8 inside a string.
        return text.encode("utf-8", "surrogatepass")[:-2] + b"\xff\xfe\"}"
    return text.encode("utf-8", "surrogatepass")


def fixtures(folder):
    os.makedirs(folder, exist_ok=True)
    files = {
        "people.csv": b"name,amount,city\nann,10,Oslo\nbob,oops,Rome\n" + b"".join(
            b"p%d,%d,Paris\n" % (i, i) for i in range(50)),
        "nul.csv": b"id,na\x00me\n1,x\n",
        "marks.csv": b"\xef\xbb\xbf\xef\xbb\xbfid,name\n1,x\n",
        "utf16.csv": "id,name\n1,x\n".encode("utf-16-le"),
        "empty.csv": b"",
        "ragged.csv": b"a,b\n1\n1,2,3\n\"unterminated\n",
        "latin1.csv": b"name\ncaf\xe9\n",
        "fake.xlsx": b"PK\x03\x04" + os.urandom(200),
        "fake.ods": b"PK\x03\x04" + os.urandom(200),
        "fake.xls": b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + os.urandom(1000),
        "recipe.json": b'{"format":"zarnu-recipe","version":1,"ops":[{"type":"sort","col":"name","desc":false}]}',
        "session.json": b"{}",
    }
    paths = []
    for name, data in files.items():
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        paths.append(path)
    fifo = os.path.join(folder, "pipe.csv")
    os.mkfifo(fifo)
    zero = os.path.join(folder, "zero.csv")
    os.symlink("/dev/zero", zero)
    paths += [fifo, zero, folder, os.path.join(folder, "missing.csv"), os.path.join(folder, "out.csv"),
              os.path.join(folder, "out.json"), "/", "/proc/self/mem", ""]
    return paths


def run_batch(cli, rng, commands, lines, root, timeout):
    data = os.path.join(root, "data")
    work = os.path.join(root, "work")
    folder = os.path.join(root, "files")
    for d in (data, work):
        os.makedirs(d, exist_ok=True)
    paths = fixtures(folder)
    people = paths[0]
    script = [json.dumps({"cmd": "pick_open", "args": {"options": {}}}).encode(),
              json.dumps({"cmd": "open_file", "args": {"path": people}}).encode(),
              b'{"wait": 60}']
    for _ in range(lines):
        roll = rng.random()
        if roll < 0.06:
            script.append(broken_line(rng).encode())
        elif roll < 0.08:
            script.append(b'{"wait": 5}')
        else:
            script.append(encode(rng, call(rng, commands, paths)))
    # Every dialog is answered: a granted path, a refusal or a pick of a special file.
    answers = [rng.choice(paths + [None]) for _ in range(lines)]
    answers_file = os.path.join(root, "answers.json")
    with open(answers_file, "w") as f:
        json.dump(answers, f)
    env = dict(os.environ, ZARNU_WORK_DIR=work,
               ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:halt_on_error=1",
               UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1")
    # No update call may leave the machine: its hosts point at a closed local port.
    args = [cli, "--data", data, "--answers", answers_file,
            "--update-connect-to", "updates.zarnu.app:443:127.0.0.1:9",
            "--update-connect-to", "downloads.zarnu.app:443:127.0.0.1:9"]
    started = time.monotonic()
    proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                            cwd=root, start_new_session=True)
    try:
        out, err = proc.communicate(b"\n".join(script) + b"\n", timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        return {"problem": "hang", "seconds": time.monotonic() - started}, script
    problem = None
    if proc.returncode != 0:
        problem = "exit %d" % proc.returncode
    elif b"Sanitizer" in err or b"runtime error:" in err:
        problem = "sanitizer report"
    replies = out.split(b"\n")
    if replies and replies[-1] == b"":
        replies.pop()
    if problem is None and len(replies) != len(script):
        problem = "%d answers to %d lines" % (len(replies), len(script))
    if problem is None:
        for i, reply in enumerate(replies):
            try:
                value = json.loads(reply)
            except ValueError:
                problem = "line %d answered with text that is not JSON" % i
                break
            if not isinstance(value, dict) or len(value) != 1 or not ({"ok", "err"} & set(value)):
                problem = "line %d answered %r" % (i, reply[:200])
                break
    result = {"problem": problem, "seconds": time.monotonic() - started, "stderr": err[-4000:].decode("utf-8", "replace")}
    return result, script


def kind_of(problem):
    """The summary's bucket for a batch's problem."""
    if problem == "hang":
        return "hangs"
    if "not JSON" in problem or "answered" in problem:
        return "non_json"
    return "crashes"  # a non-zero exit, a signal, a sanitizer report or lines left unanswered


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--lines", type=int, default=50000)
    parser.add_argument("--batch", type=int, default=500)
    parser.add_argument("--seed", type=int, default=59)
    parser.add_argument("--timeout", type=float, default=900)
    parser.add_argument("--jobs", type=int, default=1, help="batches run at once, each in its own runner")
    parser.add_argument("--keep", default=os.path.join(tempfile.gettempdir(), "zarnu-fuzz-failures"))
    options = parser.parse_args()
    options.cli = os.path.abspath(options.cli)
    with open(TABLE) as f:
        table = json.load(f)
    built = [c for c in table if not c.get("notYet")]
    sizes = []
    while sum(sizes) < options.lines:
        sizes.append(min(options.batch, options.lines - sum(sizes)))

    def one(number):
        # Each batch has a generator of its own, so a batch replays alike whatever ran beside it.
        rng = random.Random(options.seed * 1000003 + number)
        # Most lines go to the built commands; the rest still answer that they are not available.
        commands = built if rng.random() < 0.9 else table
        root = tempfile.mkdtemp(prefix="zarnu-fuzz-")
        try:
            result, script = run_batch(options.cli, rng, commands, sizes[number], root, options.timeout)
        finally:
            shutil.rmtree(root, ignore_errors=True)
        called = set()
        for line in script:
            try:
                called.add(json.loads(line).get("cmd"))
            except (ValueError, AttributeError, RecursionError):
                pass
        if result["problem"]:
            os.makedirs(options.keep, exist_ok=True)
            kept = os.path.join(options.keep, "batch-%d.jsonl" % number)
            with open(kept, "wb") as f:
                f.write(b"\n".join(script) + b"\n")
            result = {"batch": number, "script": kept, **result}
            print(json.dumps(result), file=sys.stderr)
        return result, called

    started = time.monotonic()
    seen = set()
    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        for result, called in pool.map(one, range(len(sizes))):
            seen |= called
            if result["problem"]:
                failures.append(result)
    tally = {"crashes": 0, "hangs": 0, "non_json": 0}
    for failure in failures:
        tally[kind_of(failure["problem"])] += 1
    covered = sorted(c["name"] for c in built if c["name"] in seen)
    print(json.dumps({"lines": sum(sizes), "batches": len(sizes), "failures": len(failures), **tally,
                      "built_commands": len(built), "built_commands_called": len(covered),
                      "seconds": round(time.monotonic() - started, 1)}))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
