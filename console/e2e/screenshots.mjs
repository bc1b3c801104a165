// The console's pictures for docs/: a send's answers, a preview, and two
// sites with one offline, taken in Debian's chromium from a real fleet
// (the demo's). `make screenshots` runs it.
//
//   node console/e2e/screenshots.mjs BUILD_DIR OUT_DIR
import { join, resolve } from "node:path";
import { launch, openConsole } from "./browser.mjs";
import { Fleet, kTwoSites } from "./fleet.mjs";

const build = resolve(process.argv[2] ?? "build");
const out = resolve(process.argv[3] ?? "docs");
const fleet = await new Fleet({ build, www: `${build}/console/www`, sites: kTwoSites }).start();
const browser = await launch();
try {
  for (const [site, text] of Object.entries({ "north-shop": "Welcome", "south-shop": "Open 9-18" }))
    await fleet.watch.publishAsync(`signs/${site}/group/all/send`, JSON.stringify({ text }), { qos: 1 });
  const page = await openConsole(browser, fleet, { width: 1500, height: 820 });
  const settled = (n) =>
    page.waitForFunction(
      (count) => [...document.querySelectorAll("tbody img")].filter((i) => i.getAttribute("src")).length === count,
      n,
      { timeout: 20000 },
    );
  await settled(4);
  await page.waitForFunction(() => [...document.querySelectorAll("td.showing")].every((td) => td.textContent));

  await page.getByRole("checkbox", { name: "north-shop/lobby", exact: true }).check();
  await page.getByRole("checkbox", { name: "south-shop/window", exact: true }).check();
  await page.getByRole("textbox", { name: "Message" }).fill("Sale today");
  await page.getByRole("combobox", { name: "Colour" }).selectOption("yellow");
  await page.getByRole("button", { name: "Send" }).click();
  await page.getByRole("region", { name: "Answers" }).getByText("south-shop/window: ok").waitFor();
  await page.getByRole("region", { name: "Answers" }).getByText("north-shop/lobby: ok").waitFor();
  await page.waitForFunction(() => [...document.querySelectorAll("tbody img")].filter((i) => i.alt === "Sale today").length === 2);
  await page.screenshot({ path: join(out, "console-answers.png") });

  await page.getByRole("button", { name: "Clear choice" }).click();
  await page.getByRole("checkbox", { name: "north-shop/car-park", exact: true }).check();
  await page.getByRole("textbox", { name: "Message" }).fill("车位已满 FULL");
  await page.getByRole("combobox", { name: "Colour" }).selectOption("red");
  await page.getByRole("combobox", { name: "Effect" }).selectOption("still");
  await page.getByRole("button", { name: "Preview" }).click();
  await page.getByRole("region", { name: "Previews" }).getByRole("img").waitFor();
  await page.screenshot({ path: join(out, "console-preview.png") });

  await fleet.stopAgent("south-shop");
  await page.getByRole("cell", { name: "offline" }).first().waitFor();
  await page.getByRole("combobox", { name: "Language" }).selectOption("zh");
  await page.screenshot({ path: join(out, "console-offline-zh.png") });
} finally {
  await browser.close();
  await fleet.stop();
}
