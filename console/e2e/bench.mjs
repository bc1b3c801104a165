// The console's figures (`make bench`), in Debian's chromium: 1,000 sites
// of 2 signs published to a real Mosquitto as the agents publish them
// (retained status, state and a picture each), then the time from Connect
// to the whole table, a state change's repaint, the page's JavaScript heap
// and the bundle's compressed size, all in one run.
//
//   node console/e2e/bench.mjs BUILD_DIR [SITES]
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { gzipSync } from "node:zlib";
import { launch } from "./browser.mjs";
import { Fleet } from "./fleet.mjs";

const build = resolve(process.argv[2] ?? "build-bench");
const siteCount = Number(process.argv[3] ?? 1000);
const www = join(build, "console/www");
const here = new URL(".", import.meta.url).pathname;
const picture = readFileSync(join(here, "../../docs/picture-red-scroll.gif"));

const fleet = await new Fleet({ build, www }).start();
const browser = await launch();
const figures = [];
try {
  const publisher = fleet.watch;
  const name = (i) => `site-${String(i).padStart(4, "0")}`;
  const pending = [];
  for (let i = 0; i < siteCount; ++i) {
    const site = name(i);
    pending.push(publisher.publishAsync(`signs/${site}/status`, "online", { qos: 1, retain: true }));
    for (const sign of ["sign-1", "sign-2"]) {
      const state = {
        address: sign === "sign-1" ? 1 : 2,
        groups: [sign === "sign-1" ? "doors" : "outside"],
        last: { at: "2026-12-16T08:59:58+01:00", command: "send", id: "x", ok: true },
        port: "up",
        showing: `Welcome to ${site}`,
      };
      pending.push(publisher.publishAsync(`signs/${site}/sign/${sign}/state`, JSON.stringify(state), { qos: 1, retain: true }));
      pending.push(publisher.publishAsync(`signs/${site}/sign/${sign}/picture`, picture, { qos: 1, retain: true }));
    }
    if (pending.length > 600) await Promise.all(pending.splice(0));
  }
  await Promise.all(pending);
  const signCount = siteCount * 2;

  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(fleet.url);
  await page.getByRole("textbox", { name: "Broker" }).fill(fleet.wsUrl);
  const connectAt = Date.now();
  await page.getByRole("button", { name: "Connect" }).click();
  // Every row with its state, and every row in view with its picture.
  await page.waitForFunction(
    (n) => {
      const rows = document.querySelectorAll("tbody tr");
      if (rows.length !== n) return false;
      const view = document.querySelector(".table-wrap").getBoundingClientRect();
      for (const row of rows) {
        if (!row.querySelector("td.showing").textContent) return false;
        const at = row.getBoundingClientRect();
        if (at.bottom > view.top && at.top < view.bottom && !row.querySelector("img").getAttribute("src")) return false;
      }
      return true;
    },
    signCount,
    { polling: "raf", timeout: 60000 },
  );
  const tableMs = Date.now() - connectAt;
  figures.push([`table complete, ${siteCount} sites of 2 signs (${signCount + siteCount} retained states and statuses, the pictures of the rows in view)`, `${tableMs} ms from Connect`, "goal: within 2000 ms"]);

  // A state change, from the publisher to the frame that shows it.
  const repaints = [];
  for (let n = 0; n < 20; ++n) {
    const site = name((n * 37) % siteCount);
    const text = `Changed ${n}`;
    await page.evaluate(([key, want]) => {
      window.__seen = 0;
      const cell = [...document.querySelectorAll("tbody tr td:first-child")].find((td) => td.textContent === key);
      const showing = cell.parentElement.querySelector("td.showing");
      const observer = new MutationObserver(() => {
        if (showing.textContent !== want) return;
        observer.disconnect();
        requestAnimationFrame(() => (window.__seen = Date.now()));
      });
      observer.observe(showing, { childList: true, characterData: true, subtree: true });
    }, [`${site}/sign-1`, text]);
    const at = Date.now();
    await publisher.publishAsync(
      `signs/${site}/sign/sign-1/state`,
      JSON.stringify({ address: 1, groups: ["doors"], last: null, port: "up", showing: text }),
      { qos: 1, retain: true },
    );
    await page.waitForFunction(() => window.__seen > 0, null, { timeout: 10000 });
    repaints.push((await page.evaluate(() => window.__seen)) - at);
  }
  repaints.sort((a, b) => a - b);
  figures.push(["a state change repainted (publish to the frame, 20 changes)", `median ${repaints[10]} ms, slowest ${repaints[19]} ms`, "goal: within 100 ms"]);

  // A filter typed, to the frame that shows the rows it keeps.
  const filterMs = await page.evaluate(async () => {
    const box = document.querySelector("input[type=search]");
    const times = [];
    for (const text of ["site-05", "site-050", "sign-2", ""]) {
      const start = performance.now();
      box.value = text;
      box.dispatchEvent(new Event("input"));
      await new Promise((r) => requestAnimationFrame(() => r()));
      times.push(performance.now() - start);
    }
    return times;
  });
  figures.push(["a filter typed over the whole table, to the next frame", `${filterMs.map((t) => t.toFixed(0)).join(", ")} ms (site-05, site-050, sign-2, cleared)`, "fluent: within a frame or two"]);

  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  const heap = await cdp.send("Runtime.getHeapUsage");
  figures.push(["JavaScript heap with the whole table", `${(heap.usedSize / 1048576).toFixed(1)} MiB used of ${(heap.totalSize / 1048576).toFixed(1)} MiB`, "goal: under 150 MB"]);

  const bundle = readFileSync(join(www, "console.js"));
  const rest = ["index.html", "console.css"].reduce((sum, f) => sum + gzipSync(readFileSync(join(www, f)), { level: 9 }).length, 0);
  figures.push(["the bundle, gzip -9", `${(gzipSync(bundle, { level: 9 }).length / 1024).toFixed(1)} KiB script (${(bundle.length / 1024).toFixed(0)} KiB as served), ${(rest / 1024).toFixed(1)} KiB page and style`, "goal: under 300 KB"]);
} finally {
  await browser.close();
  await fleet.stop();
}
console.log("signconsole figures (console/e2e/bench.mjs):");
for (const [what, value, goal] of figures) console.log(`  ${what}: ${value} (${goal})`);
