// The console's GBK table against the agent's own encoder (core's CodePage
// over Qt, printed by gbk_table_qt): a text the console lets through must
// be the bytes the agent writes. The build names the tool in
// SIGNCONSOLE_QT_GBK; without it there is nothing to compare against.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { test } from "node:test";
import { encodeGbk } from "../src/gbk";

const tool = process.env.SIGNCONSOLE_QT_GBK;

test("every character either encoder takes, both take alike", { skip: !tool && "SIGNCONSOLE_QT_GBK is not set" }, () => {
  const qt = new Map<number, string>();
  for (const line of execFileSync(tool!, { encoding: "utf8", maxBuffer: 1 << 24 }).split("\n")) {
    if (!line) continue;
    const [code, ...bytes] = line.split(" ");
    qt.set(parseInt(code, 16), bytes.join(""));
  }
  assert.ok(qt.size > 20000, `${qt.size} characters from the agent's encoder`);
  const onlyQt: string[] = [];
  const differ: string[] = [];
  for (let code = 0x80; code < 0x10000; ++code) {
    if (code >= 0xd800 && code < 0xe000) continue;
    const ours = encodeGbk(String.fromCodePoint(code));
    const hex = Array.from(ours.bytes, (b) => b.toString(16).toUpperCase().padStart(2, "0")).join("");
    const name = code.toString(16).toUpperCase().padStart(4, "0");
    if (ours.unencodable.length > 0) {
      if (qt.has(code)) onlyQt.push(name);
    } else if (qt.get(code) !== hex) differ.push(`${name}: ours ${hex}, the agent's ${qt.get(code) ?? "refused"}`);
  }
  assert.deepEqual(differ, []);
  // The byte order mark, which Qt drops: the console refuses it, the agent
  // would write nothing for it.
  assert.deepEqual(onlyQt, ["FEFF"]);
});
