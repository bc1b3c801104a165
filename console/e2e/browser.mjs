// Debian's chromium, driven by playwright-core: the system's browser, never
// one downloaded. CHROMIUM names another; otherwise the one on PATH.
import { execFileSync } from "node:child_process";
import { chromium } from "playwright-core";

export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
    } catch {
      // the next name
    }
  }
  throw new Error("no chromium on PATH (scripts/install-deps installs Debian's)");
}

export function launch() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    // This machine's network is closed: the browser's own background
    // connections would only be refused.
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// The console opened and connected to the fleet's broker, as a person does it.
export async function openConsole(browser, fleet, { width = 1400, height = 900 } = {}) {
  const page = await browser.newPage({ viewport: { width, height } });
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await page.goto(fleet.url);
  await page.getByRole("textbox", { name: "Broker" }).fill(fleet.wsUrl);
  await page.getByRole("button", { name: "Connect" }).click();
  page.problems = problems;
  return page;
}
