// The window's start-up against the floor, a bare WebKit window of ours (bench/startup/floor.cpp) that loads one
// static page from a custom scheme, both started by WebKitWebDriver in turn in the same run and timed the same
// way: from the process's start (/proc) to its page's first contentful paint, split at the page's time origin.
// Then exec to main, against an empty main linked as the window is (bench_startup_exec). Run on request (not
// part of the test suite), from a Release build with bench_startup_floor and bench_startup_exec built:
//   cd ui && ZARNU_BINARY=../build-release/app/zarnu node e2e/startup.bench.mjs [runs]
// ZARNU_BASELINE names an earlier build of the window (a copy of its binary) to time in the same rounds.
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { BINARY, startZarnu, waitFor } from "./harness.mjs";

const RUNS = Number(process.argv[2] ?? 7);
const BENCH = resolve(dirname(BINARY), "../bench");
const FLOOR = resolve(process.env.ZARNU_FLOOR ?? join(BENCH, "startup/bench_startup_floor"));
const BASELINE = process.env.ZARNU_BASELINE ? resolve(process.env.ZARNU_BASELINE) : null;
const TICKS_PER_S = Number(spawnSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).stdout.trim() || 100);

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const ms = (x) => `${Math.round(x)} ms`;
const load = () => readFileSync("/proc/loadavg", "utf8").trim().split(" ").slice(0, 3).join(" ");

// The wall-clock time of the machine's boot, in ms. /proc/uptime counts in hundredths, so each reading is late
// by up to 10 ms: the earliest of readings spread over more than that is within a millisecond.
function bootEpoch() {
  let best = Infinity;
  const end = Date.now() + 30;
  while (Date.now() < end) {
    const now = performance.timeOrigin + performance.now();
    const up = Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]) * 1000;
    best = Math.min(best, now - up);
  }
  return best;
}

// The wall-clock start of the driver's child: the program it launched.
function programStart(driverPid, boot) {
  const children = readFileSync(`/proc/${driverPid}/task/${driverPid}/children`, "utf8").trim().split(/\s+/);
  for (const pid of children.filter(Boolean)) {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    // starttime is the 22nd field of the line, the 20th after the name.
    return boot + (Number(fields[19]) * 1000) / TICKS_PER_S;
  }
  throw new Error("the driver started no program");
}

// One start: { origin, served, script, paint }, the page's time origin after the process start; after the origin,
// the entry page's last byte, the end of its DOMContentLoaded (the page's own script has run by then) and its first
// contentful paint.
async function oneStart(binary, home, { firstLaunch = false } = {}) {
  const boot = bootEpoch();
  const app = await startZarnu({ binary, home, firstLaunch });
  try {
    const start = programStart(app.driverPid, boot);
    const page = await waitFor(
      () =>
        app.execute(`const p = performance.getEntriesByName("first-contentful-paint")[0];
                     const n = performance.getEntriesByType("navigation")[0];
                     return p ? { origin: performance.timeOrigin, served: n.responseEnd,
                                  script: n.domContentLoadedEventEnd, paint: p.startTime } : null;`),
      { timeout: 60000, what: "the first contentful paint" },
    );
    return { origin: page.origin - start, served: page.served, script: page.script, paint: page.paint };
  } finally {
    await app.close({ keep: true });
  }
}

const describe = (name, runs) => {
  const total = runs.map((r) => r.origin + r.paint);
  console.log(`  ${name}: median ${ms(median(total))} (start to origin ${ms(median(runs.map((r) => r.origin)))},` +
              ` origin to first paint ${ms(median(runs.map((r) => r.paint)))}); each: ${total.map(Math.round).join(", ")} ms`);
  // A DOMContentLoaded not yet over at the first paint reads 0 and is left out.
  const script = runs.filter((r) => r.script > 0).map((r) => r.script);
  console.log(`    after the origin: page served ${ms(median(runs.map((r) => r.served)))},` +
              ` its script run ${script.length ? ms(median(script)) : "-"}, first paint ${ms(median(runs.map((r) => r.paint)))}`);
  return median(total);
};

const homes = {
  ours: await mkdtemp(join(tmpdir(), "zarnu-start-")),
  floor: await mkdtemp(join(tmpdir(), "zarnu-floor-")),
  baseline: await mkdtemp(join(tmpdir(), "zarnu-baseline-")),
};
try {
  console.log(`start to first contentful paint (load before: ${load()})`);
  // The first start in each brand-new home is a first launch; the later ones start warm in the same home.
  const first = await oneStart(BINARY, homes.ours, { firstLaunch: true });
  const floorFirst = await oneStart(FLOOR, homes.floor);
  const baselineFirst = BASELINE && (await oneStart(BASELINE, homes.baseline, { firstLaunch: true }));
  const ours = [];
  const floor = [];
  const baseline = [];
  for (let i = 0; i < RUNS; i++) {
    ours.push(await oneStart(BINARY, homes.ours));
    floor.push(await oneStart(FLOOR, homes.floor));
    if (BASELINE) baseline.push(await oneStart(BASELINE, homes.baseline));
  }
  console.log(`warm, ${RUNS} runs each, alternating (load after: ${load()})`);
  const a = describe("zarnu", ours);
  const b = describe("floor", floor);
  console.log(`  ratio: ${(a / b).toFixed(2)}x (goal at most 1.2x)`);
  if (BASELINE) {
    const c = describe("baseline", baseline);
    console.log(`  baseline over the floor: ${(c / b).toFixed(2)}x; first run ${ms(baselineFirst.origin + baselineFirst.paint)}`);
  }
  const f = first.origin + first.paint;
  console.log(`first run in a brand-new home: zarnu ${ms(f)} (origin ${ms(first.origin)}, paint ${ms(first.paint)}),` +
              ` ${(f / a).toFixed(2)}x its warm median (goal at most 1.3x); floor ${ms(floorFirst.origin + floorFirst.paint)}`);
} finally {
  await rm(homes.ours, { recursive: true, force: true });
  await rm(homes.floor, { recursive: true, force: true });
  await rm(homes.baseline, { recursive: true, force: true });
}

const exec = spawnSync(join(BENCH, "bench_startup_exec"), ["15", BINARY], { encoding: "utf8" });
process.stdout.write(exec.stdout + exec.stderr);
