#!/usr/bin/env python3
"""Opening a large CSV through two builds of zarnu-cli, alternating in one run: time from open_file to its
answer, to the first full page of rows (fetch_rows 0, 256) and to the end of the load, and the opens of the
source file before the engine's copy starts (strace, when installed).

  python3 bench/compare_open.py --base OLD/zarnu-cli --new NEW/zarnu-cli [--mb 2048] [--rounds 3]
"""

import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def generate_csv(path, size):
    rng = random.Random(7)
    cities = ["Oslo", "Rome", "Lima", "Kyiv", "Quito", "Accra", "Hanoi", "Perth"]
    with open(path, "w", encoding="utf-8") as out:
        out.write("id,name,city,amount,when,note\n")
        written, i = 0, 0
        while written < size:
            lines = []
            for _ in range(10000):
                i += 1
                lines.append(f"{i},person {rng.randrange(10**6)},{rng.choice(cities)},{rng.randrange(10**7) / 100:.2f},"
                             f"2024-{rng.randrange(1, 13):02d}-{rng.randrange(1, 29):02d},\"note, {i % 97}\"\n")
            block = "".join(lines)
            out.write(block)
            written += len(block)


class Cli:
    def __init__(self, exe, data, answers, prefix=()):
        self.proc = subprocess.Popen([*prefix, exe, "--data", data, "--answers", answers], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)

    def ask(self, line):
        self.proc.stdin.write(json.dumps(line) + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline()
        if not answer:
            sys.exit("zarnu-cli ended early")
        return json.loads(answer)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def one_open(exe, csv, prefix=()):
    work = tempfile.mkdtemp(prefix="zarnu-compare-")
    try:
        answers = os.path.join(work, "answers.json")
        with open(answers, "w") as f:
            json.dump([csv], f)
        cli = Cli(exe, os.path.join(work, "data"), answers, prefix)
        cli.ask({"cmd": "pick_open", "args": {"options": {}}})
        start = time.monotonic()
        opened = cli.ask({"cmd": "open_file", "args": {"path": csv}})
        if "ok" not in opened:
            sys.exit(f"open_file: {opened}")
        answered = time.monotonic()
        while True:
            page = cli.ask({"cmd": "fetch_rows", "args": {"start": 0, "count": 256}})
            rows = page.get("ok", {}).get("rows", []) if isinstance(page.get("ok"), dict) else []
            if len(rows) == 256:
                break
            time.sleep(0.002)
        first_page = time.monotonic()
        cli.ask({"wait": 3600})
        loaded = time.monotonic()
        cli.close()
        return (answered - start) * 1000, (first_page - start) * 1000, (loaded - start) * 1000
    finally:
        shutil.rmtree(work, ignore_errors=True)


def source_opens(exe, csv):
    """Opens of the CSV by any thread before the engine's copy reads it, through strace."""
    if not shutil.which("strace"):
        return None
    log = tempfile.mktemp(prefix="zarnu-strace-")
    one_open(exe, csv, ("strace", "-f", "-qq", "-e", "trace=open,openat", "-o", log))
    with open(log) as f:
        hits = [line for line in f if csv in line and "= -1" not in line]
    os.remove(log)
    return len(hits)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--base", required=True)
    p.add_argument("--new", required=True)
    p.add_argument("--mb", type=int, default=2048)
    p.add_argument("--rounds", type=int, default=3)
    a = p.parse_args()
    folder = tempfile.mkdtemp(prefix="zarnu-compare-csv-")
    csv = os.path.join(folder, "big.csv")
    try:
        generate_csv(csv, a.mb << 20)
        print(f"{os.path.getsize(csv) / 2**20:.0f} MB CSV", flush=True)
        one_open(a.new, csv)  # warm-up: the file in the page cache
        times = {"base": [], "new": []}
        for r in range(a.rounds):
            order = ["base", "new"] if r % 2 == 0 else ["new", "base"]
            for name in order:
                t = one_open(a.base if name == "base" else a.new, csv)
                times[name].append(t)
                print(f"round {r} {name}: answer {t[0]:.0f} ms, first page {t[1]:.0f} ms, loaded {t[2]:.0f} ms",
                      flush=True)
        for name in ("base", "new"):
            med = [statistics.median(t[i] for t in times[name]) for i in range(3)]
            print(f"{name} median: answer {med[0]:.0f} ms, first page {med[1]:.0f} ms, loaded {med[2]:.0f} ms")
        for name in ("base", "new"):
            print(f"{name} opens of the source (all of the run): {source_opens(a.base if name == 'base' else a.new, csv)}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
