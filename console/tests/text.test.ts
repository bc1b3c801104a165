// The code page and the refusals as typed: the bytes are the sign's own
// (GBK), and each refusal is signctl's text for the same input.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { encodeGbk } from "../src/gbk";
import { checkText } from "../src/text-check";

const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).toUpperCase().padStart(2, "0")).join("");

describe("encodeGbk", () => {
  const rows: { name: string; text: string; bytes: string }[] = [
    { name: "ASCII as itself", text: "Sale 9", bytes: "53616C652039" },
    { name: "common Chinese", text: "中文", bytes: "D6D0CEC4" },
    { name: "a full-width space and comma", text: "\u3000，", bytes: "A1A1A3AC" },
    { name: "a character outside GB2312 but in GBK", text: "丂", bytes: "8140" },
    { name: "mixed", text: "A中", bytes: "41D6D0" },
  ];
  for (const row of rows)
    test(row.name, () => {
      const encoded = encodeGbk(row.text);
      assert.equal(hex(encoded.bytes), row.bytes);
      assert.deepEqual(encoded.unencodable, []);
    });

  test("characters the code page lacks are reported in order, never replaced", () => {
    const encoded = encodeGbk("a😀b♫");
    assert.equal(hex(encoded.bytes), "6162");
    assert.deepEqual(encoded.unencodable, ["😀", "♫"]);
  });
});

describe("checkText", () => {
  test("120 bytes are taken, 121 refused as signctl refuses them", () => {
    assert.deepEqual(checkText("中".repeat(60)), { bytes: 120, refusal: "" });
    assert.deepEqual(checkText("中".repeat(60) + "a"), {
      bytes: 121,
      refusal: "TEXT is 121 bytes in GBK, more than 120; shorten it or add --clip to cut it",
    });
  });

  test("clip lets a long text through", () => {
    assert.equal(checkText("x".repeat(200), true).refusal, "");
  });

  test("the first misfit is named as itself and by number, with the count of the rest", () => {
    assert.equal(
      checkText("😀").refusal,
      'TEXT holds "😀" (U+1F600), which the code page GBK cannot carry',
    );
    assert.equal(
      checkText("♫ and ♪ and 😀").refusal,
      'TEXT holds "♫" (U+266B), which the code page GBK cannot carry (and 2 more such characters)',
    );
  });

  test("a misfit is refused even with clip, as signctl does", () => {
    assert.match(checkText("😀".repeat(200), true).refusal, /cannot carry/);
  });
});
