#!/usr/bin/env python3
"""Asks zarnu-cli every command of the interface's table, with no arguments and with typical ones, in a fresh
data folder, and prints one line per answer. Two builds answer alike when their outputs are equal:

    scripts/command-answers.py build/app/zarnu-cli > before.txt
    scripts/command-answers.py other/app/zarnu-cli > after.txt && diff before.txt after.txt
"""
import json
import os
import re
import pathlib
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent.parent
TABLE = HERE / "ui" / "src" / "commands" / "table.json"

# What differs from run to run: the private folder's random name, file names made of the time, durations, and
# the working folder's size while background scans still write to it.
NOISE = [(re.compile(r"session-[A-Za-z0-9]{6}"), "session-X"), (re.compile(r"zarnu-new-\d+"), "zarnu-new-T"),
         (re.compile(r'"last_ms":\d+'), '"last_ms":N'),
         (re.compile(r'"files":\d+,"size":"[^"]*"'), '"files":N,"size":"N"')]

# One plausible value per argument key; where a key means different types in different commands, decoding
# answers for the others, and that answer is compared too.
TYPICAL = {
    "start": 0, "count": 2, "op": {"kind": "sort", "col": "name", "desc": False}, "id": 0, "what": "all",
    "col": "name", "block": [["x", "y"]], "cols": ["name"], "tone": "yellow", "from": 0, "copy": True,
    "needle": "a", "backward": False, "caseSensitive": False, "index": 0, "to": 0, "sheet": "Sheet1",
    "headers": ["a", "b"], "offset": 0, "limit": 10, "lines": [1], "keepExtra": False, "line": 1,
    "values": ["a"], "widths": [], "recipe": {"version": 1, "steps": []}, "keep": [0], "tabs": [0], "tab": 0,
    "nodeId": 0, "name": "n", "at": 0, "below": True, "idx": 0, "fuzzy": False, "text": "notes",
    "settings": {}, "options": {"title": "t"}, "question": "how many rows", "plan": [], "confirmed": True,
}


def main():
    cli = pathlib.Path(sys.argv[1]).resolve()
    table = json.loads(TABLE.read_text())
    work = pathlib.Path(tempfile.gettempdir()) / "zarnu-command-answers"
    shutil.rmtree(work, ignore_errors=True)
    (work / "files").mkdir(parents=True)
    (work / "files" / "small.csv").write_text("name,amount\nann,1\nbob,2\n")
    paths = {"path": str(work / "files" / "small.csv"), "dest": str(work / "files" / "out.txt"),
             "folder": str(work / "files"), "dir": str(work / "files"), "outFolder": str(work / "files")}
    lines, labels = [], []
    for entry in table:
        lines.append(json.dumps({"cmd": entry["name"], "args": {}}))
        labels.append(entry["name"] + " {}")
        # Background work a command starts ends before the next one asks.
        lines.append(json.dumps({"wait": 30}))
        labels.append("wait")
    lines.append(json.dumps({"cmd": "open_sample", "args": {}}))
    labels.append("open_sample (setup)")
    lines.append(json.dumps({"wait": 30}))
    labels.append("wait")
    for entry in table:
        if entry["name"] in ("wipe_work_files", "install_update"):
            continue
        args = {}
        for k in entry["keys"]:
            key = k["key"]
            args[key] = paths.get(key, TYPICAL.get(key, "x"))
        lines.append(json.dumps({"cmd": entry["name"], "args": args}))
        labels.append(entry["name"] + " typical")
        lines.append(json.dumps({"wait": 30}))
        labels.append("wait")
    env = dict(os.environ, HOME=str(work / "home"))
    out = subprocess.run([str(cli), "--data", str(work / "data")], input="\n".join(lines) + "\n",
                         capture_output=True, text=True, timeout=600, env=env, cwd=work)
    answers = out.stdout.splitlines()
    for label, answer in zip(labels, answers):
        if label != "wait":
            answer = answer.replace(str(work), "WORK")
            for pattern, stands_for in NOISE:
                answer = pattern.sub(stands_for, answer)
            print(label, "=>", answer)
    if len(answers) != len(labels):
        print("answers:", len(answers), "of", len(labels), "stderr:", out.stderr[-2000:])


if __name__ == "__main__":
    main()
