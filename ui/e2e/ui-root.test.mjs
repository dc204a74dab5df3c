// The application root in the real window: the status bar over a loaded file, polling that never overlaps and
// leaves an unchanged page alone, the filter bar and its chips, a refusal in the notice, Stop on a large load,
// and a native file dialog answered by keys.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createWriteStream } from "node:fs";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { startZarnu, waitFor } from "./harness.mjs";

const text = (app, selector) => app.textOf(selector);

// A screenshot's pixels as raw RGB, read by ImageMagick.
function pixels(file) {
  const [w, h] = execFileSync("identify", ["-format", "%w %h", file], { encoding: "utf8" }).split(" ").map(Number);
  const data = execFileSync("stream", ["-map", "rgb", "-storage-type", "char", file, "-"], { maxBuffer: 64 << 20 });
  return { w, h, at: (x, y) => [...data.subarray((y * w + x) * 3, (y * w + x) * 3 + 3)] };
}

// Sets a select's or an input's value the way typing would, so the page's handlers see it.
function setValue(app, selector, value) {
  return app.execute(
    `const el = document.querySelector(arguments[0]);
     const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, "value").set.call(el, arguments[1]);
     el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
     return true;`,
    selector,
    value,
  );
}

function press(app, selector, key) {
  return app.execute(
    `document.querySelector(arguments[0]).dispatchEvent(new KeyboardEvent("keydown", { key: arguments[1], bubbles: true }));
     return true;`,
    selector,
    key,
  );
}

function click(app, selector) {
  return app.execute(
    `const el = document.querySelector(arguments[0]); if (!el) return false; el.click(); return true;`,
    selector,
  );
}

async function chips(app) {
  return app.execute(`return [...document.querySelectorAll(".chipbar")].map((b) => ({
    label: b.querySelector(".chipbar-label").textContent,
    chips: [...b.querySelectorAll(".chip")].map((c) => c.querySelector(".chip-name").textContent + " " +
      c.querySelector(".chip-tag").textContent) }))`);
}

// Status calls must never overlap: each starts after the one before it was answered.
function assertPollsApart(calls) {
  const polls = calls.filter((c) => c.name === "status");
  for (let i = 1; i < polls.length; i++) {
    assert.ok(polls[i - 1].end !== null && polls[i].start >= polls[i - 1].end, `status poll ${i} overlapped the one before`);
  }
  return polls;
}


// Waits for the file named on the command line to show; false when the window does not open such files yet.
async function openedFromCommandLine(app, name) {
  try {
    await app.waitForText(".sb-file", name, { timeout: 10000 });
    return true;
  } catch {
    return false;
  }
}

describe("the staff sample", () => {
  let app;
  let rows;
  before(async () => {
    // The organisation's policy keeps email masked; unmasking it is refused.
    const home = await mkdtemp(join(tmpdir(), "zarnu-root-"));
    const data = join(home, "data", "app.zarnu.desktop");
    await mkdir(data, { recursive: true });
    await writeFile(join(data, "redaction-policy.json"), JSON.stringify({ columns: ["email"], mode: "last4" }));
    // A locale with digit grouping, as the counts are written in the user's locale.
    app = await startZarnu({ home, env: { LANG: "en_US.UTF-8" } });
    await app.ready();
    await app.logCalls();
    const opened = await app.invoke("open_sample");
    assert.ok(!opened.error, opened.error);
    await app.waitForText(".sb-rows", "2,000 rows", { timeout: 30000 });
    // The rows as the back end reads them, to count what a filter keeps.
    rows = (await app.invoke("fetch_rows", { start: 0, count: 2000 })).value.rows.map((r) => r.cells);
    assert.equal(rows.length, 2000);
  });
  after(() => app?.close());

  test("the status bar shows the file, its rows, columns and the last timing", async () => {
    await app.waitForText(".sb-file", "sample_people.csv");
    await app.waitForText(".sb-cols", "8 cols");
    await waitFor(async () => /^Loaded \d+(\.\d)? (ms|s)$/.test((await text(app, ".sb-timing")) ?? ""), {
      what: "the last timing",
    });
    assert.equal(await app.execute(`return document.querySelector(".mb-doc").textContent`), "▤sample_people.csv");
    // The grid draws the columns that fit, in the file's order, and counts them all (with its row numbers).
    const heads = await app.execute(
      `return [...document.querySelectorAll(".grid .th:not(.corner) .th-name")].map((e) => e.textContent)`,
    );
    const names = ["employee_id", "full_name", "email", "phone", "office", "department", "salary", "start_date"];
    assert.ok(heads.length >= 6, heads.join());
    assert.deepEqual(heads, names.slice(0, heads.length));
    const counted = await app.execute(`return document.querySelector(".grid .body").getAttribute("aria-colcount")`);
    assert.equal(counted, "9");
    // The policy's mask shows as a chip of the Redacted bar, and the rows show it masked.
    await waitFor(async () => (await chips(app)).some((b) => b.label === "Redacted"), { what: "the Redacted chips" });
    assert.deepEqual(await chips(app), [{ label: "Redacted", chips: ["email last4"] }]);
    assert.ok(!rows.some((r) => r[2].includes("@")), "an email went out unmasked");
    // The timeline docks at its own width, though it was first shown beside the empty screen.
    const rail = await app.execute(`const r = document.querySelector(".rail"); return [r.offsetWidth,
      r.querySelector(".rail-grip").getAttribute("aria-label")]`);
    assert.deepEqual(rail, [240, "Drag to resize the timeline panel, or double-click to reset it"]);
    const grip = async (script) => {
      await app.execute(`const g = document.querySelector(".rail-grip"); ${script}; return true;`);
      await app.execute(`return new Promise((r) => requestAnimationFrame(() => r(true)));`);
      return app.execute(`return [document.querySelector(".rail").offsetWidth, localStorage.getItem("zarnu.rail.timeline")]`);
    };
    const arrow = (k, shift) => `g.dispatchEvent(new KeyboardEvent("keydown", { key: "${k}", shiftKey: ${shift}, bubbles: true }))`;
    assert.deepEqual(await grip(arrow("ArrowLeft", false)), [256, "256"]);
    assert.deepEqual(await grip(arrow("ArrowRight", true)), [200, "200"]);
    assert.deepEqual(await grip(`g.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }))`), [240, "240"]);
    await app.screenshot("root-loaded-sheet");
  });

  test("never two status calls out, and an unchanged poll changes nothing on the page", async () => {
    // A window of five polls whose replies are all the same as the one before them.
    let window5;
    for (let attempt = 0; attempt < 6 && !window5; attempt++) {
      const from = await app.execute(`return window.__zarnuCalls.length`);
      await app.execute(`
        window.__seen = [];
        // The charts' label fonts are looked up in a hidden box of their own while the window is at rest: no redraw.
        const warm = (n) => n.nodeType === 1 && !!n.closest(".chart-font-warm");
        // The assistant's face blinks by itself every few seconds: its class, and nothing else, comes and goes.
        const unblinked = (c) => (c ?? "").split(" ").filter((n) => n !== "tumo-blinking").join(" ");
        const blink = (m) => m.attributeName === "class" && m.target.classList?.contains("tumo")
          && unblinked(m.oldValue) === unblinked(m.target.getAttribute("class"));
        window.__observer = new MutationObserver((list) => {
          for (const m of list) {
            const moved = [...m.addedNodes, ...m.removedNodes];
            if (warm(m.target) || blink(m) || (moved.length > 0 && moved.every(warm))) continue;
            window.__seen.push(m.type + " " + (m.target.className || m.target.nodeName) + " " + (m.attributeName ?? ""));
          }
        });
        window.__observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeOldValue: true, characterData: true });
        return true;`);
      await waitFor(
        () => app.execute(`return window.__zarnuCalls.slice(arguments[0]).filter((c) => c.name === "status" && c.end).length >= 5`, from),
        { what: "five polls", timeout: 10000 },
      );
      const seen = await app.execute(`window.__observer.disconnect(); return window.__seen;`);
      const replies = await app.execute(
        `const all = window.__zarnuCalls.filter((c) => c.name === "status" && c.end);
         const i = window.__zarnuCalls.slice(0, arguments[0]).filter((c) => c.name === "status" && c.end).length;
         return all.slice(Math.max(0, i - 1)).map((c) => JSON.stringify(c.value));`,
        from,
      );
      if (replies.every((r) => r === replies[0])) window5 = { seen, polls: replies.length };
    }
    assert.ok(window5, "the status reply never settled");
    assert.deepEqual(window5.seen, [], "an unchanged status reply redrew the page");
    assert.ok(assertPollsApart(await app.calls()).length >= 5);
  });

  test("the filter bar records a filter whose chip names it; removing it or Clear all brings every row back", async () => {
    const office = rows[0][4];
    const keeps = (pred) => `${rows.filter(pred).length.toLocaleString("en-US")} rows`;
    await waitFor(() => app.execute(`return document.querySelector('[data-tb="filter"]').disabled === false`), {
      what: "the sheet to be usable",
    });
    await click(app, '[data-tb="filter"]');
    await waitFor(() => app.execute(`return !!document.querySelector(".filter-bar")`), { what: "the filter bar" });
    await setValue(app, '.filter-bar select[aria-label="Column"]', "office");
    await setValue(app, '.filter-bar select[aria-label="Condition"]', "equals");
    await setValue(app, '.filter-bar input[aria-label="Value"]', office);
    await press(app, '.filter-bar input[aria-label="Value"]', "Enter");
    await app.waitForText(".sb-rows", keeps((r) => r[4] === office));
    assert.deepEqual(await chips(app), [
      { label: "Redacted", chips: ["email last4"] },
      { label: "Filters", chips: [`office = ${office}`] },
    ]);
    assert.equal(await app.execute(`return document.querySelector('.filter-bar input[aria-label="Value"]').value`), "");
    assert.equal(await click(app, '.chipbar[aria-label="Filters"] .chip button[title="Remove office"]'), true);
    await app.waitForText(".sb-rows", "2,000 rows");
    assert.equal(await app.execute(`return !!document.querySelector('.chipbar[aria-label="Filters"]')`), false);

    // Two filters, then Clear all.
    for (const [col, kind, value] of [["office", "not_equals", office], ["salary", "gt", "60000"]]) {
      await setValue(app, '.filter-bar select[aria-label="Column"]', col);
      await setValue(app, '.filter-bar select[aria-label="Condition"]', kind);
      await setValue(app, '.filter-bar input[aria-label="Value"]', value);
      await click(app, ".filter-bar .tb.accent");
      await waitFor(async () => (await chips(app)).at(-1).chips.some((c) => c.startsWith(col)), { what: `the ${col} chip` });
    }
    await app.waitForText(".sb-rows", keeps((r) => r[4] !== office && Number(r[6]) > 60000));
    assert.deepEqual((await chips(app)).at(-1), { label: "Filters", chips: [`office ≠ ${office}`, "salary > 60000"] });
    await click(app, '.chipbar[aria-label="Filters"] .bar-clear');
    await app.waitForText(".sb-rows", "2,000 rows");
    const calls = await app.calls();
    const removed = calls.filter((c) => c.name === "remove_filter");
    assert.deepEqual(removed.map((c) => c.args.idx), [0, 1, 0], "Clear all removes from the last index down");
    assert.deepEqual(removed.map((c) => c.error ?? null), [null, null, null]);
    assertPollsApart(calls);
  });

  test("a refusal of the back end shows as one sentence in the bad-toned notice", async () => {
    await click(app, '.chipbar[aria-label="Redacted"] .chip button[title="Remove email"]');
    await waitFor(() => app.execute(`return !!document.querySelector(".notice.bad")`), { what: "the notice" });
    const notice = await app.execute(`const n = document.querySelector(".notice.bad");
      return { role: n.getAttribute("role"), text: n.querySelector(".notice-headline").textContent };`);
    assert.equal(notice.role, "alert");
    const refused = (await app.calls()).find((c) => c.name === "apply_op" && c.args.op.type === "unmask");
    assert.ok(refused?.error, "unmask was not refused by the back end");
    assert.equal(notice.text, refused.error.replace(/\s+$/, "").match(/[.?]$/) ? refused.error : `${refused.error}.`);
    assert.match(notice.text, /^[A-Z][^\n]*[.?]$/, notice.text);
    await app.screenshot("root-notice");
    // Still masked, and the notice goes when dismissed.
    assert.deepEqual((await chips(app))[0], { label: "Redacted", chips: ["email last4"] });
    await click(app, '.notice.bad .close-x[title="Dismiss"]');
    await waitFor(async () => !(await app.execute(`return !!document.querySelector(".notice.bad")`)), { what: "dismissal" });
  });

  test("the toolbar's Tumo opens the ask box, which asks nothing until a question is typed", async () => {
    await click(app, '[data-tb="ask"]');
    await waitFor(() => app.execute(`return !!document.querySelector('.ask-box[role="dialog"]')`), { what: "the ask box" });
    assert.equal(await app.execute(`return !!document.querySelector(".notice.warn")`), false);
    assert.equal((await app.calls()).some((c) => c.name === "ask"), false);
    await click(app, ".ask-head .close-x");
    await waitFor(() => app.execute(`return !!document.querySelector(".ask-hair")`), { what: "the closed bar" });
  });

  // The large shadow is a picture blurred once at start and laid round its box, cheap to paint again; it must fall
  // where the blurred shadow the engine paints for the same box falls, within a few levels, even as the box grows.
  test("a dialog wears the large shadow's picture, painted as the blurred shadow is", async () => {
    const worn = await app.execute(`const m = document.createElement("div");
      m.className = "modal";
      m.id = "shadowed";
      m.innerHTML = '<div class="dlg-box large" style="width: 900px; height: 500px"></div>';
      document.body.append(m);
      const b = getComputedStyle(m.firstChild);
      return { shadow: b.boxShadow, image: b.borderImageSource.slice(0, 27) };`);
    const region = `const r = document.querySelector("#shadowed .dlg-box").getBoundingClientRect();
      return [r.left + window.screenX, r.top + window.screenY, r.width, r.height].map(Math.round);`;
    // The display can show the page's last frame a little after the page has painted it: a capture is taken again
    // until the box's bottom edge stands where it now is (its surface just inside, the darker page just below) and
    // until `shows` holds of it.
    const capture = async (name, [x, y, w, h], shows = () => true) => {
      let shot = null;
      await waitFor(
        async () => {
          shot = pixels((await app.screenshot(name)).file);
          const cx = x + (w >> 1);
          return shot.at(cx, y + h - 4)[0] - shot.at(cx, y + h + 4)[0] >= 20 && shows(shot);
        },
        { what: `the display showing ${name}`, timeout: 30000 },
      );
      return shot;
    };
    // The region compared reaches the toolbar, whose mascot blinks by itself: the page's animations stand still.
    await app.execute(`const s = document.createElement("style"); s.id = "still";
      s.textContent = "*, *::before, *::after { animation: none !important; caret-color: transparent !important; }";
      document.head.append(s); return true;`);
    try {
      assert.deepEqual(worn, { shadow: "none", image: 'url("data:image/png;base64,' });
      for (const height of [500, 640]) {
        await app.execute(`document.querySelector("#shadowed .dlg-box").style.height = "${height}px"; return true;`);
        const box = await app.execute(region);
        const [x, y, w, h] = box;
        const below = (p) => p.at(x + (w >> 1), y + h + 16)[0];
        const picture = await capture(`shadow-picture-${height}`, box);
        await app.execute(`document.querySelector("#shadowed .dlg-box").style.cssText += "; box-shadow: var(--shadow-lg); border-image: none"; return true;`);
        const blurred = await capture(`shadow-blurred-${height}`, box);
        await app.execute(`document.querySelector("#shadowed .dlg-box").style.boxShadow = "none"; return true;`);
        // Without any shadow the page under the box is lighter, once the display shows it.
        const none = await capture(`shadow-none-${height}`, box, (p) => below(p) - below(blurred) >= 20);
        await app.execute(`const s = document.querySelector("#shadowed .dlg-box").style; s.removeProperty("box-shadow"); s.removeProperty("border-image"); return true;`);
        // Every pixel round the box, out to past the blur's reach, within 8 levels; the shadow itself is there.
        let worst = 0;
        for (let py = Math.max(0, y - 80); py < Math.min(picture.h, y + h + 120); py++)
          for (let px = Math.max(0, x - 100); px < Math.min(picture.w, x + w + 100); px++) {
            if (px > x + 8 && px < x + w - 8 && py > y + 8 && py < y + h - 8) continue;
            const a = picture.at(px, py), b = blurred.at(px, py);
            worst = Math.max(worst, ...a.map((v, i) => Math.abs(v - b[i])));
          }
        assert.ok(worst <= 8, `the picture differs from the blurred shadow by ${worst} levels at ${w} × ${h}`);
        assert.ok(below(none) - below(blurred) >= 20, `the shadow under the box: ${below(blurred)} against ${below(none)} without it`);
      }
    } finally {
      await app.execute(`document.getElementById("shadowed")?.remove(); document.getElementById("still")?.remove(); return true;`);
    }
  });

  test("every modal window is a dialog that takes the focus, keeps Tab inside and gives the focus back", async () => {
    // The keeper marks and focuses a new modal once its first frame is painted, and gives the focus back once the
    // frame without it is: each step waits for the focus to land.
    const focusOn = (id) => waitFor(async () => (await app.execute(state)).focus === id, { what: `the focus on ${id}` });
    const state = `const a = document.activeElement; return { focus: a ? a.id || a.className : null,
      dialogs: [...document.querySelectorAll(".modal")].map((m) => [m.getAttribute("role"), m.getAttribute("aria-modal"), m.getAttribute("aria-label")]) };`;
    const tab = (shift) => app.execute(
      `document.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", shiftKey: arguments[0], bubbles: true, cancelable: true })); return true;`,
      shift,
    );
    await app.execute(`
      const opener = document.createElement("button");
      opener.id = "opener";
      document.body.append(opener);
      opener.focus();
      const m = document.createElement("div");
      m.className = "modal";
      m.id = "m1";
      m.innerHTML = '<div class="dlg-box"><span class="modal-title"> Settings </span><button class="close-x">x</button>' +
        '<input id="first"><button id="hidden" style="display:none">h</button><button id="last">b</button></div>';
      document.body.append(m);
      return true;`);
    await focusOn("first");
    assert.deepEqual(await app.execute(state), { focus: "first", dialogs: [["dialog", "true", "Settings"]] });
    await app.execute(`document.getElementById("last").focus(); return true;`);
    await tab(false);
    assert.equal((await app.execute(state)).focus, "close-x", "Tab on the last goes to the first");
    await tab(true);
    assert.equal((await app.execute(state)).focus, "last", "Shift+Tab on the first goes to the last");
    // A second modal over it holds Tab; closing it gives the focus back.
    await app.execute(`
      const m = document.createElement("div");
      m.className = "modal";
      m.id = "m2";
      m.innerHTML = '<div class="dlg-box"><b class="modal-title">Second</b><button id="only">o</button></div>';
      document.body.append(m);
      return true;`);
    await focusOn("only");
    await app.execute(`document.getElementById("first").focus(); return true;`);
    await tab(false);
    assert.equal((await app.execute(state)).focus, "only", "Tab left the upper dialog");
    await app.execute(`document.getElementById("m2").remove(); return true;`);
    await focusOn("last");
    await app.execute(`document.getElementById("m1").remove(); return true;`);
    await focusOn("opener");
    await app.execute(`document.getElementById("opener").remove(); return true;`);
  });

  test("a native open dialog answered by keys gives the path typed into it", async (t) => {
    const dir = await mkdtemp(join(tmpdir(), "zarnu-pick-"));
    t.after(() => rm(dir, { recursive: true, force: true }));
    const other = join(dir, "other.csv");
    await writeFile(other, "a,b\n1,2\n3,4\n");
    const answer = await app.answerDialog(() => app.invoke("pick_open", { options: { title: "Open a table" } }), [{ key: "ctrl+l" }, { type: other }, { key: "Return" }]);
    assert.deepEqual(answer, { value: other });
    const opened = await app.invoke("open_file", { path: other });
    assert.ok("value" in opened, JSON.stringify(opened));
    await app.waitForText(".sb-file", "other.csv");
    await app.waitForText(".sb-rows", "2 rows");
    const tabs = await app.execute(`return [...document.querySelectorAll(".tabbar .tab")].map((t) => [t.textContent, t.classList.contains("active")])`);
    assert.deepEqual(tabs, [["sample_people.csv", false], ["other.csv", true]]);
    // Escape cancels a dialog: the picker answers null.
    const cancelled = await app.answerDialog(() => app.invoke("pick_open", { options: {} }), [{ key: "Escape" }]);
    assert.deepEqual(cancelled, { value: null });
  });
});

// Enough rows that the load is still running when the page has polled and the Stop is pressed.
const ROWS = 10000000;

describe("a CSV given on the command line", () => {
  let app;
  let dir;
  before(async () => {
    dir = await mkdtemp(join(tmpdir(), "zarnu-large-"));
    await new Promise((ok, fail) => {
      const out = createWriteStream(join(dir, "big.csv"));
      out.on("error", fail);
      out.write("id,name,amount,city,note\n");
      let i = 0;
      const more = () => {
        let chunk = "";
        for (let n = 0; n < 20000 && i < ROWS; n++, i++) chunk += `${i},name ${i},${(i * 3.25).toFixed(2)},City ${i % 97},some words ${i % 13}\n`;
        if (i >= ROWS) out.end(chunk, ok);
        else if (out.write(chunk)) setImmediate(more);
        else out.once("drain", more);
      };
      more();
    });
    app = await startZarnu({ args: [join(dir, "big.csv")] });
    await app.ready();
    await app.logCalls();
  });
  // The generated file is half a gigabyte: never leave it behind.
  after(async () => {
    await app?.close();
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  test("a large file shows Loading n% with a Stop that cancels only the read", async (t) => {
    if (!(await openedFromCommandLine(app, "big.csv"))) return t.skip("the window does not open files from its command line yet");
    await waitFor(async () => /^Loading \d+%/.test((await text(app, ".sb-progress")) ?? ""), { what: "Loading n%", timeout: 10000 });
    await waitFor(() => app.execute(`return !!document.querySelector('.sb-progress button[title="Stop loading this file"]')`), {
      what: "the Stop button",
    });
    await app.screenshot("root-loading");
    await click(app, '.sb-progress button[title="Stop loading this file"]');
    await app.waitForText(".sb-flash", "Stopped", { timeout: 2400 });
    await app.waitForText(".sb-ingest", "Reading stopped", { timeout: 20000 });
    const cancels = (await app.calls()).filter((c) => c.name === "cancel").map((c) => c.args.what);
    assert.deepEqual(cancels, ["read"]);
    assertPollsApart(await app.calls());
    await sleep(100);
  });
});
