// How soon the site's search shows results, in headless Chromium driven through its DevTools
// protocol (Node.js 20 with --experimental-websocket; nothing to install).
//
//   node --experimental-websocket bench/search_timing.mjs <path of search.html> <query>...
//
// For each query: a fresh tab loads search.html?q=<query> from file://; the page is polled every
// 10 ms for its first result and for the status line that ends the search. Times are from the
// navigation command, in milliseconds; each query runs three times and the median is printed.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [page, ...queries] = process.argv.slice(2);
const profile = mkdtempSync(join(tmpdir(), "qm-chromium-"));
const chromium = spawn("/usr/bin/chromium", [
  "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
  "--disable-dev-shm-usage", `--user-data-dir=${profile}`, "--remote-debugging-port=0",
  "about:blank",
], { stdio: ["ignore", "ignore", "pipe"] });

const browserUrl = await new Promise((resolve, reject) => {
  let err = "";
  chromium.stderr.on("data", (d) => {
    err += d;
    const m = err.match(/DevTools listening on (ws:\/\/\S+)/);
    if (m) resolve(m[1]);
  });
  chromium.on("exit", () => reject(new Error("chromium ended: " + err)));
});

const ws = new WebSocket(browserUrl);
await new Promise((r) => ws.addEventListener("open", r));
let nextId = 1;
const waiting = new Map();
ws.addEventListener("message", (e) => {
  const msg = JSON.parse(e.data);
  if (msg.id && waiting.has(msg.id)) {
    waiting.get(msg.id)(msg);
    waiting.delete(msg.id);
  }
});
function send(method, params = {}, sessionId) {
  const id = nextId++;
  ws.send(JSON.stringify({ id, method, params, sessionId }));
  return new Promise((r) => waiting.set(id, r));
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function time(query) {
  const { result } = await send("Target.createTarget", { url: "about:blank" });
  const attached = await send("Target.attachToTarget", { targetId: result.targetId, flatten: true });
  const session = attached.result.sessionId;
  const url = "file://" + page + "?q=" + encodeURIComponent(query);
  const start = Date.now();
  await send("Page.navigate", { url }, session);
  let first = null;
  let done = null;
  let status = "";
  while (Date.now() - start < 120000) {
    const r = await send("Runtime.evaluate", {
      expression: "[document.querySelectorAll('#results li').length, " +
        "(document.getElementById('status') || {}).textContent || '']",
      returnByValue: true,
    }, session);
    const [count, text] = r.result?.result?.value ?? [0, ""];
    const now = Date.now() - start;
    if (count > 0 && first === null) first = now;
    if (/^\d+ messages?$/.test(text)) {
      done = now;
      status = text;
      break;
    }
    await sleep(10);
  }
  await send("Target.closeTarget", { targetId: result.targetId });
  return { first, done, status };
}

const median = (v) => v.slice().sort((a, b) => a - b)[Math.floor(v.length / 2)];
for (const q of queries) {
  const runs = [];
  for (let i = 0; i < 3; i++) runs.push(await time(q));
  const firsts = runs.map((r) => r.first).filter((v) => v !== null);
  console.log(`"${q}": first result ${firsts.length ? median(firsts) + " ms" : "none"}, ` +
    `search ended ${median(runs.map((r) => r.done ?? Infinity))} ms (${runs[0].status})`);
}
ws.close();
const ended = new Promise((r) => chromium.on("exit", r));
chromium.kill();
await ended;
rmSync(profile, { recursive: true, force: true });
process.exit(0);
