// The console in Debian's chromium against a real Mosquitto serving the
// built page on its websockets listener, two sites' real agents and their
// signs on pseudo-terminals (signsim --headless). Controls are found by
// role and name, as a screen reader finds them.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launch, openConsole } from "./browser.mjs";
import { Fleet, kTwoSites } from "./fleet.mjs";

const build = process.env.SIGNSUITE_BUILD;
const www = process.env.SIGNCONSOLE_WWW;
if (!build || !www) throw new Error("SIGNSUITE_BUILD and SIGNCONSOLE_WWW name the build and the page");

const kGuard = 20000; // against hanging, never a measurement

let fleet;
let browser;
let page;

function row(key) {
  return page.getByRole("table", { name: "Signs" }).getByRole("row").filter({
    has: page.getByRole("cell", { name: key, exact: true }),
  });
}

async function answers() {
  return (await page.getByRole("region", { name: "Answers" }).getByRole("listitem").allTextContents()).sort();
}

async function waitForAnswers(count) {
  await page.waitForFunction(
    (n) => {
      const items = [...document.querySelectorAll("[aria-labelledby=answers-heading] li")];
      return items.length === n && items.every((li) => !li.textContent.endsWith(": waiting"));
    },
    count,
    { timeout: kGuard },
  );
  return answers();
}

function messagesOf(key) {
  return fleet.signs.get(key).messages();
}

async function choose(...keys) {
  await page.getByRole("button", { name: "Clear choice" }).click();
  for (const key of keys) await page.getByRole("checkbox", { name: key, exact: true }).check();
}

describe("the console", { timeout: 120000 }, () => {
  before(async () => {
    fleet = await new Fleet({ build, www, sites: kTwoSites }).start();
    browser = await launch();
    page = await openConsole(browser, fleet);
    await page.getByRole("heading", { name: "Sites" }).waitFor({ timeout: kGuard });
  });
  after(async () => {
    await browser?.close();
    await fleet?.stop();
  });

  test("the table fills with every sign of both sites, online with its port up", async () => {
    const table = page.getByRole("table", { name: "Signs" });
    await page.waitForFunction(() => document.querySelectorAll("tbody tr").length === 4, null, { timeout: kGuard });
    const firstCells = await table.locator("tbody tr td:first-child").allTextContents();
    assert.deepEqual(firstCells.map((t) => t.trim()), [
      "north-shop/car-park",
      "north-shop/lobby",
      "south-shop/till",
      "south-shop/window",
    ]);
    for (const key of firstCells.map((t) => t.trim())) {
      await assert.doesNotReject(row(key).getByRole("cell", { name: "online", exact: true }).waitFor({ timeout: kGuard }));
      await row(key).getByRole("cell", { name: "up", exact: true }).waitFor({ timeout: kGuard });
    }
    assert.deepEqual(page.problems, []);
  });

  test("a send reaches exactly the chosen signs' lines, with each answer and picture", async () => {
    const before = new Map([...fleet.signs.keys()].map((k) => [k, messagesOf(k).length]));
    const pictureOf = (key) => row(key).getByRole("img").getAttribute("src");
    const oldPictures = new Map();
    for (const key of fleet.signs.keys()) oldPictures.set(key, await pictureOf(key));
    await choose("north-shop/lobby", "south-shop/window");
    await page.getByRole("textbox", { name: "Message" }).fill("Sale today");
    await page.getByRole("button", { name: "Send" }).click();
    assert.deepEqual(await waitForAnswers(2), ["north-shop/lobby: ok", "south-shop/window: ok"]);
    for (const key of ["north-shop/lobby", "south-shop/window"]) {
      const sent = messagesOf(key).slice(before.get(key));
      assert.equal(sent.length, 1, key);
      assert.equal(sent[0].text, "Sale today");
      // The row shows it, and its picture is the agent's new one.
      await row(key).getByRole("img", { name: "Sale today" }).waitFor({ timeout: kGuard });
      assert.equal(await row(key).locator("td.showing").textContent(), "Sale today");
      await page.waitForFunction(
        ([k, old]) => {
          const cell = [...document.querySelectorAll("tbody tr td:first-child")].find((td) => td.textContent === k);
          return cell && cell.parentElement.querySelector("img").getAttribute("src") !== old;
        },
        [key, oldPictures.get(key)],
        { timeout: kGuard },
      );
    }
    for (const key of ["north-shop/car-park", "south-shop/till"]) {
      assert.equal(messagesOf(key).length, before.get(key), `${key} took nothing`);
      assert.equal(await pictureOf(key), oldPictures.get(key), `${key}'s picture stays`);
    }
  });

  test("a group target sends to the group's members at every site", async () => {
    const before = new Map([...fleet.signs.keys()].map((k) => [k, messagesOf(k).length]));
    await choose();
    await page.getByRole("checkbox", { name: "Group doors" }).check();
    await page.getByRole("textbox", { name: "Message" }).fill("Doors open");
    await page.getByRole("combobox", { name: "Effect" }).selectOption("up");
    await page.getByRole("combobox", { name: "Colour" }).selectOption("red");
    await page.getByRole("button", { name: "Send" }).click();
    assert.deepEqual(await waitForAnswers(2), ["north-shop/lobby: ok", "south-shop/window: ok"]);
    const [frame] = messagesOf("north-shop/lobby").slice(before.get("north-shop/lobby"));
    assert.equal(frame.text, "Doors open");
    assert.equal(frame.effect, "B");
    assert.equal(frame.color, 0x40);
    for (const key of ["north-shop/car-park", "south-shop/till"])
      assert.equal(messagesOf(key).length, before.get(key), `${key} took nothing`);
    await page.getByRole("checkbox", { name: "Group doors" }).uncheck();
    await page.getByRole("combobox", { name: "Effect" }).selectOption("left");
    await page.getByRole("combobox", { name: "Colour" }).selectOption("default");
  });

  test("Chinese arrives on the line as GBK", async () => {
    const before = messagesOf("south-shop/till").length;
    await choose("south-shop/till");
    await page.getByRole("textbox", { name: "Message" }).fill("今日特价");
    await page.getByRole("button", { name: "Send" }).click();
    assert.deepEqual(await waitForAnswers(1), ["south-shop/till: ok"]);
    const [frame] = messagesOf("south-shop/till").slice(before);
    assert.equal(frame.text, "今日特价");
    // 今 BDF1, 日 C8D5, 特 CCD8, 价 BCDB
    assert.match(frame.raw, /BDF1C8D5CCD8BCDB/);
  });

  test("a preview shows each sign's picture and writes nothing to any line", async () => {
    const before = new Map([...fleet.signs.keys()].map((k) => [k, fleet.signs.get(k).frames().length]));
    await choose("north-shop/car-park", "south-shop/till");
    await page.getByRole("textbox", { name: "Message" }).fill("FULL");
    await page.getByRole("button", { name: "Preview" }).click();
    const previews = page.getByRole("region", { name: "Previews" });
    await previews.getByRole("img", { name: "FULL" }).nth(1).waitFor({ timeout: kGuard });
    assert.equal(await previews.getByRole("img", { name: "FULL" }).count(), 2);
    // The preview's answers have come, so any write would have come first.
    for (const [key, count] of before) assert.equal(fleet.signs.get(key).frames().length, count, key);
  });

  test("texts the sign cannot take are refused as typed, in signctl's words", async () => {
    const message = page.getByRole("textbox", { name: "Message" });
    const alert = page.getByRole("alert").first();
    const cases = [
      // 61 Chinese characters are 122 bytes in GBK.
      { text: "中".repeat(61), refusal: "TEXT is 122 bytes in GBK, more than 120; shorten it or add --clip to cut it" },
      { text: "a".repeat(121), refusal: "TEXT is 121 bytes in GBK, more than 120; shorten it or add --clip to cut it" },
      { text: "ok 😀 ♫ 😀", refusal: 'TEXT holds "😀" (U+1F600), which the code page GBK cannot carry (and 2 more such characters)' },
    ];
    for (const { text, refusal } of cases) {
      await message.fill(text);
      assert.equal(await alert.textContent(), refusal);
      assert.equal(await page.getByRole("button", { name: "Send" }).isDisabled(), true);
      assert.equal(await page.getByRole("button", { name: "Preview" }).isDisabled(), true);
    }
    await message.fill("中".repeat(60));
    assert.equal(await alert.textContent(), "");
    assert.equal(await page.getByRole("button", { name: "Send" }).isEnabled(), true);
  });

  test("a site going offline shows, and a send to it is failed: site offline", async () => {
    await fleet.stopAgent("south-shop");
    for (const key of ["south-shop/till", "south-shop/window"])
      await row(key).getByRole("cell", { name: "offline", exact: true }).waitFor({ timeout: kGuard });
    await row("north-shop/lobby").getByRole("cell", { name: "online", exact: true }).waitFor({ timeout: kGuard });
    const before = messagesOf("south-shop/till").length;
    await choose("north-shop/lobby", "south-shop/till");
    await page.getByRole("textbox", { name: "Message" }).fill("Closed");
    await page.getByRole("button", { name: "Send" }).click();
    assert.deepEqual(await waitForAnswers(2), ["north-shop/lobby: ok", "south-shop/till: failed: site offline"]);
    assert.equal(messagesOf("south-shop/till").length, before);
  });
});
