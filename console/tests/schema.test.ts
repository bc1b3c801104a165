// The send form from the schema the build bundles, and the checks made
// before anything is published.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import schema from "virtual:schema";
import { commandSchema, formFields, payloadOf, validate, type JsonSchema } from "../src/schema";

const root = schema as JsonSchema;
const send = commandSchema(root, "send")!;

describe("the send form", () => {
  test("a control for each of send's fields but the text, id and expiry", () => {
    const fields = formFields(send);
    assert.deepEqual(
      fields.map((f) => [f.name, f.kind]),
      [
        ["effect", "choice"],
        ["font", "whole"],
        ["colour", "choice"],
        ["repeat", "whole"],
        ["store", "flag"],
        ["slot", "whole"],
        ["clip", "flag"],
        ["frame", "choice"],
      ],
    );
    const repeat = fields.find((f) => f.name === "repeat")!;
    assert.deepEqual([repeat.minimum, repeat.maximum, repeat.default], [0, 9, 1]);
    assert.ok(fields.find((f) => f.name === "effect")!.choices.includes("partition"));
  });

  test("the payload holds only what differs from the defaults", () => {
    const fields = formFields(send);
    const values = { effect: "A", font: "1", colour: "red", repeat: "3", store: false, slot: "0", clip: true, frame: "rg" };
    assert.deepEqual(payloadOf(fields, values), { colour: "red", repeat: 3, clip: true });
  });
});

describe("validate", () => {
  const rows: { name: string; value: unknown; fault: string }[] = [
    { name: "a whole send", value: { text: "Open", effect: "up", repeat: 9 }, fault: "" },
    { name: "no text", value: { effect: "up" }, fault: "field 'text' is required" },
    { name: "an unknown field", value: { text: "a", speed: 3 }, fault: "unknown field 'speed'" },
    { name: "a repeat over the range", value: { text: "a", repeat: 10 }, fault: "repeat: 10 is above 9" },
    { name: "a word not in the enum", value: { text: "a", colour: "blue" }, fault: "colour: 'blue' is not one of default, red, green, yellow" },
    { name: "a fraction for a whole number", value: { text: "a", font: 1.5 }, fault: "font is not integer" },
    { name: "not an object", value: [], fault: "the value is not object" },
  ];
  for (const row of rows) test(row.name, () => assert.equal(validate(root, send, row.value), row.fault));

  test("a schedule-like schema: items, references and nested places", () => {
    const schedules: JsonSchema = {
      $defs: {
        entry: { type: "object", required: ["text"], properties: { text: { type: "string", maxLength: 3 } } },
        schedule: { type: "object", properties: { entries: { type: "array", maxItems: 2, items: { $ref: "#/$defs/entry" } } } },
      },
    };
    const s = schedules.$defs!.schedule;
    assert.equal(validate(schedules, s, { entries: [{ text: "ab" }] }), "");
    assert.equal(validate(schedules, s, { entries: [{ text: "ab" }, {}] }), "field 'entries[1].text' is required");
    assert.equal(validate(schedules, s, { entries: [{ text: "abcd" }] }), "entries[0].text is longer than 3 characters");
    assert.equal(validate(schedules, s, { entries: [{}, {}, {}] }), "entries has more than 2 items");
  });
});
