#!/usr/bin/env python3
"""Writes the ask box's reply fixtures that the interface's tests read, one file per reply shape, from what
zarnu-cli answers over a small file with a tiny model that cannot plan. The files are regenerated, never edited:

    scripts/ask-reply-fixtures.py build/app/zarnu-cli build/core/tests/make_tiny_qwen2
    scripts/ask-reply-fixtures.py --check build/app/zarnu-cli build/core/tests/make_tiny_qwen2

With --check nothing is written and the exit status says whether the stored files are what the build answers.
"""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent.parent
OUT = HERE / "ui" / "test" / "unit" / "ask-replies"

CSV = "Region,Amount,Status,Notes\n" + "".join(
    f"{['North', 'South', 'East'][i % 3]},{i * 10},{'Open' if i % 2 else 'Closed'}, note {i % 4}\n" for i in range(12)
) + "North,0,Closed, note 0\n"
# A second tab, opened first, for the requests that combine two files. No two bad prices are as frequent as each
# other, since the number plan's examples of equal count come in no fixed order.
ORDERS = "Region,Price,Buyer\n" + "".join(f"{r},{p},{b}\n" for r, p, b in [
    ("North", "12.50", "Ann Lee"), ("South", "N/A", "Bo Chan"), ("East", "7", "Cy Diaz"), ("North", "3", "Di Eng"),
    ("South", "N/A", "Ed Fox"), ("East", "4.25", "Flo Gray"), ("North", "tbd", "Gus Hale"), ("West", "9", "Hal Ives"),
    ("East", "11", "Ida Jo")])

# Each shape and the request that answers it; a shape named None is a step between them whose reply is not kept.
SHAPES = [
    ("sentence", {"cmd": "ask", "args": {"question": "filter Status equals Open"}}),
    ("table", {"cmd": "ask", "args": {"question": "pivot Region by Status"}}),
    ("chart", {"cmd": "ask", "args": {"question": "chart sum of Amount by Region"}}),
    ("ui-more", {"cmd": "apply_plan", "args": {"plan": [{"action": "find", "needle": "North"},
                                                        {"action": "go_to", "row": "3"}]}}),
    ("tidy", {"cmd": "ask", "args": {"question": "tidy up this file"}}),
    # actions
    ("action-goto", {"cmd": "ask", "args": {"question": "go to row 5"}}),
    ("action-goto-last", {"cmd": "ask", "args": {"question": "go to the last row"}}),
    ("action-filldown", {"cmd": "ask", "args": {"question": "fill down Region"}}),
    ("action-filldown-start", {"cmd": "apply_plan", "args": {"plan": [{"action": "fill_down", "col": "Amount",
                                                                       "start": "100"}]}}),
    ("action-highlight", {"cmd": "ask", "args": {"question": "highlight rows where Amount is greater than 50 in green"}}),
    ("action-highlight-off", {"cmd": "ask", "args": {"question": "remove the colours from Amount"}}),
    ("action-totals", {"cmd": "ask", "args": {"question": "add an average row for Amount"}}),
    ("action-format", {"cmd": "ask", "args": {"question": "show Amount as dollars"}}),
    ("action-freeze", {"cmd": "ask", "args": {"question": "freeze columns up to Status"}}),
    ("action-unfreeze", {"cmd": "ask", "args": {"question": "unfreeze columns"}}),
    ("action-delrows", {"cmd": "ask", "args": {"question": "delete the selected rows"}}),
    ("action-split", {"cmd": "ask", "args": {"question": "split Notes on comma"}}),
    ("action-dateformat", {"cmd": "ask", "args": {"question": "format dates in Status as yyyy-mm-dd"}}),
    ("action-export", {"cmd": "ask", "args": {"question": "export as parquet"}}),
    ("action-pivot", {"cmd": "ask", "args": {"question": "open the pivot panel"}}),
    ("action-splitfile", {"cmd": "ask", "args": {"question": "one file per Region"}}),
    ("action-xsearch", {"cmd": "ask", "args": {"question": "search all files for North"}}),
    ("action-rename", {"cmd": "ask", "args": {"question": "rename Notes"}}),
    ("action-panels", {"cmd": "apply_plan", "args": {"plan": [{"action": "open", "what": w, "value": ""} for w in
                                                              ["sql", "timeline", "notes", "quality", "neardupes"]]}}),
    # cards
    ("card-split", {"cmd": "ask", "args": {"question": "split Notes by space"}}),
    ("card-join", {"cmd": "ask", "args": {"question": "left join with orders.csv"}}),
    ("card-compare", {"cmd": "ask", "args": {"question": "compare with the other file"}}),
    ("card-stack", {"cmd": "ask", "args": {"question": "stack orders.csv onto this one"}}),
    ("tidy-applied", {"cmd": "apply_plan", "args": {"plan": [{"action": "clean", "col": "Notes", "how": "trim"}]}}),
    ("join-targets", {"cmd": "join_targets", "args": {}}),
    ("join-check-left", {"cmd": "join_check", "args": {"other": 0, "leftKey": "Region", "rightKey": "Region",
                                                       "kind": "left", "left": 1}}),
    ("join-check-compare", {"cmd": "join_check", "args": {"other": 0, "leftKey": "Region", "rightKey": "Region",
                                                          "kind": "compare", "left": 1}}),
    ("join-check-append", {"cmd": "join_check", "args": {"other": 0, "leftKey": "", "rightKey": "",
                                                         "kind": "append", "left": 1}}),
    ("split-preview", {"cmd": "preview_split", "args": {"col": "Notes", "sep": " "}}),
    (None, {"cmd": "switch_tab", "args": {"index": 0}}),
    ("card-tonumber", {"cmd": "ask", "args": {"question": "convert Price to numbers"}}),
    ("number-plan", {"cmd": "number_plan", "args": {"col": "Price"}}),
    ("bad-values", {"cmd": "bad_values", "args": {"col": "Price"}}),
]


def steady(value):
    """The reply with its timings, which differ from run to run, set to 0."""
    if isinstance(value, dict):
        return {k: (0 if k == "ms" else steady(v)) for k, v in value.items()}
    if isinstance(value, list):
        return [steady(v) for v in value]
    return value


def answers(cli, make_tiny):
    work = pathlib.Path(tempfile.mkdtemp(prefix="zarnu-ask-fixtures-"))
    try:
        (work / "models").mkdir()
        subprocess.run([str(make_tiny), str(work / "models"), "qwen2.5-0.5b-instruct-q4_k_m.gguf"], check=True,
                       stdout=subprocess.DEVNULL)
        data = work / "sales.csv"
        data.write_text(CSV)
        orders = work / "orders.csv"
        orders.write_text(ORDERS)
        (work / "answers.json").write_text(json.dumps([str(orders), str(data)]))
        lines = [line for path in (orders, data) for line in (
            {"cmd": "pick_open", "args": {"options": {}}}, {"cmd": "open_file", "args": {"path": str(path)}},
            {"wait": 30})]
        # Each shape on the file as it was opened: the sentence's filter is stepped back before the next.
        script = []
        for _, line in SHAPES:
            script += [line, {"cmd": "ask", "args": {"question": "undo"}}]
        env = dict(os.environ, ZARNU_MODEL_DIR=str(work / "models"), ZARNU_MEM="2GB")
        env.pop("ZARNU_MODEL_FILE", None)
        run = subprocess.run([str(cli), "--data", str(work / "data"), "--answers", str(work / "answers.json")],
                             input="".join(json.dumps(l) + "\n" for l in lines + script), capture_output=True,
                             text=True, env=env, check=True, timeout=600)
        replies = [json.loads(l) for l in run.stdout.splitlines()][len(lines):]
        out = {}
        for i, (name, _) in enumerate(SHAPES):
            reply = replies[2 * i]
            if "ok" not in reply:
                sys.exit(f"{name}: {reply}")
            if name is None:
                continue
            out[name] = json.dumps(steady(reply["ok"]), indent=2, ensure_ascii=False) + "\n"
        return out
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    args = sys.argv[1:]
    check = args[:1] == ["--check"]
    if check:
        args = args[1:]
    cli, make_tiny = (pathlib.Path(a).resolve() for a in args)
    files = answers(cli, make_tiny)
    if check:
        stale = [n for n, text in files.items() if not (OUT / f"{n}.json").is_file()
                 or (OUT / f"{n}.json").read_text() != text]
        if stale:
            sys.exit("stale ask reply fixtures: " + ", ".join(stale) + f" (run {pathlib.Path(__file__).name})")
        return
    OUT.mkdir(parents=True, exist_ok=True)
    for name, text in files.items():
        (OUT / f"{name}.json").write_text(text)


if __name__ == "__main__":
    main()
