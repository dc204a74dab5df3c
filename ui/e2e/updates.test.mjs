// The window installs an update end to end: a copy of the update tests' build of the window finds a newer
// release on a test HTTPS server on this machine, downloads and verifies the signed package (a small
// script), puts it in place of itself and is started again with its original arguments.
import assert from "node:assert/strict";
import { copyFile, mkdir, readFile, writeFile } from "node:fs/promises";
import { createServer } from "node:https";
import { arch } from "node:os";
import { join, resolve } from "node:path";
import { test } from "node:test";
import { run, startZarnu, waitFor } from "./harness.mjs";

const PROGRAM = resolve(process.env.ZARNU_UPDATE_TEST_BINARY ?? "../build/app/zarnu-update-test");
const MAIN = "updates.zarnu.app";
const DOWNLOADS = "downloads.zarnu.app";

async function must(command, args, options) {
  const r = await run(command, args, options);
  assert.equal(r.code, 0, `${command} ${args.join(" ")}: ${r.stderr}`);
  return r;
}

// A certificate for the two host names and a signing key, both made for the run.
async function credentials(dir) {
  await must("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                         "-days", "1", "-subj", "/CN=Zarnu test", "-addext", `subjectAltName=DNS:${MAIN},DNS:${DOWNLOADS}`,
                         "-keyout", join(dir, "tls.key"), "-out", join(dir, "tls.pem")]);
  await must("minisign", ["-G", "-W", "-f", "-p", join(dir, "minisign.pub"), "-s", join(dir, "minisign.key")]);
  return {
    key: await readFile(join(dir, "tls.key")),
    cert: await readFile(join(dir, "tls.pem")),
    pubkey: (await readFile(join(dir, "minisign.pub"))).toString("base64"),
  };
}

test("the window installs a signed update and starts again as the new program", async () => {
  const { mkdtemp } = await import("node:fs/promises");
  const { tmpdir } = await import("node:os");
  const dir = await mkdtemp(join(tmpdir(), "zarnu-update-e2e-"));
  const creds = await credentials(dir);
  const marker = join(dir, "restarted");
  const content = `#!/bin/sh\nprintf '%s\\n' "$0" "$@" > '${marker}'\n`;
  await writeFile(join(dir, "package"), content);
  await must("minisign", ["-S", "-s", join(dir, "minisign.key"), "-m", join(dir, "package"), "-t", "version:2.1.0",
                          "-x", join(dir, "package.minisig")]);
  const signature = (await readFile(join(dir, "package.minisig"))).toString("base64");
  const platform = `linux-${{ x64: "x86_64", arm64: "aarch64" }[arch()] ?? arch()}`;
  const manifest = JSON.stringify({
    version: "2.1.0",
    notes: "Faster sorting",
    pub_date: "2026-12-01T00:00:00Z",
    platforms: { [platform]: { url: `https://${DOWNLOADS}/zarnu-2.1.0`, signature } },
  });
  const requests = [];
  const server = createServer({ key: creds.key, cert: creds.cert }, (req, res) => {
    requests.push(`${req.headers.host}${req.url}`);
    if (req.headers.host === MAIN && req.url === `/updates/${platform}.json`) {
      res.writeHead(200, { "content-type": "application/json" }).end(manifest);
    } else if (req.headers.host === DOWNLOADS && req.url === "/zarnu-2.1.0") {
      res.writeHead(200, { "content-type": "application/octet-stream" }).end(content);
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  const port = server.address().port;

  // A copy, so the built program is never replaced.
  await mkdir(join(dir, "bin"));
  const copy = join(dir, "bin", "zarnu");
  await copyFile(PROGRAM, copy);
  await must("chmod", ["755", copy]);
  const args = ["--update-trust", join(dir, "tls.pem"), "--update-key", creds.pubkey,
                "--update-connect-to", `${MAIN}:443:127.0.0.1:${port}`,
                "--update-connect-to", `${DOWNLOADS}:443:127.0.0.1:${port}`];
  const app = await startZarnu({ args, binary: copy });
  try {
    await app.ready();
    assert.deepEqual(await app.invoke("check_update"), {
      value: { available: true, version: "2.1.0", notes: "Faster sorting" },
    });
    await app.screenshot("update-available");
    // The answer never comes: the program is replaced before it could be sent.
    app.invoke("install_update").catch(() => {});
    const started = await waitFor(() => readFile(marker, "utf8").catch(() => null), { what: "the new program" });
    assert.deepEqual(started.trimEnd().split("\n"), [copy, "--automation", ...args]);
    assert.equal(await readFile(copy, "utf8"), content);
    assert.deepEqual(requests, [`${MAIN}/updates/${platform}.json`, `${MAIN}/updates/${platform}.json`,
                                `${DOWNLOADS}/zarnu-2.1.0`]);
  } finally {
    server.close();
    await app.close();
    await run("rm", ["-rf", dir]);
  }
});
