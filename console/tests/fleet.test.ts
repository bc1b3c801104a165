// The fleet from the agents' own messages, and the answers of a delivery in
// signctl's words.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { Delivery, answerLine, isoWithOffset, newId } from "../src/delivery";
import { Fleet, chosenSigns, matches } from "../src/fleet";

const bytes = (text: string) => new TextEncoder().encode(text);
const state = (o: object) => bytes(JSON.stringify(o));

function twoSites(): Fleet {
  const fleet = new Fleet();
  fleet.handle({ topic: "signs/north/status", payload: bytes("online") });
  fleet.handle({ topic: "signs/south/status", payload: bytes("offline") });
  fleet.handle({
    topic: "signs/north/sign/lobby/state",
    payload: state({
      address: 3,
      groups: ["doors"],
      port: "up",
      showing: "Open",
      last: { command: "send", id: "x", ok: true, at: "2026-12-16T08:59:58+01:00" },
      schedule: { active: { text: "Lunch menu" }, next: null },
    }),
  });
  fleet.handle({ topic: "signs/north/sign/car-park/state", payload: state({ groups: [], port: "down", last: null, showing: null }) });
  fleet.handle({ topic: "signs/south/sign/window/state", payload: state({ groups: ["doors", "outside"], port: "up", last: null, showing: "Sale" }) });
  return fleet;
}

describe("Fleet", () => {
  test("sites and signs from status and retained state", () => {
    const fleet = twoSites();
    assert.deepEqual([...fleet.signs.keys()].sort(), ["north/car-park", "north/lobby", "south/window"]);
    const lobby = fleet.signs.get("north/lobby")!;
    assert.equal(lobby.port, "up");
    assert.equal(lobby.showing, "Open");
    assert.deepEqual(lobby.last, { command: "send", ok: true, at: "2026-12-16T08:59:58+01:00" });
    assert.deepEqual(lobby.schedule, { active: { text: "Lunch menu" }, next: null });
    assert.equal(fleet.online("north"), true);
    assert.equal(fleet.online("south"), false);
    assert.deepEqual(fleet.groups(), ["doors", "outside"]);
  });

  test("a picture is kept as its bytes and counted; an empty retained state removes the sign", () => {
    const fleet = twoSites();
    const gif = new Uint8Array([0x47, 0x49, 0x46]);
    assert.deepEqual(fleet.handle({ topic: "signs/north/sign/lobby/picture", payload: gif }), {
      kind: "sign",
      key: "north/lobby",
      picture: true,
    });
    assert.equal(fleet.signs.get("north/lobby")!.picture, gif);
    assert.equal(fleet.signs.get("north/lobby")!.pictureVersion, 1);
    assert.deepEqual(fleet.handle({ topic: "signs/north/sign/lobby/state", payload: new Uint8Array() }), {
      kind: "gone",
      key: "north/lobby",
    });
    assert.equal(fleet.signs.has("north/lobby"), false);
  });

  test("what is not the agents' is let alone", () => {
    const fleet = twoSites();
    const cases = [
      { topic: "other/north/status", payload: bytes("online") },
      { topic: "signs/north/sign/lobby/state", payload: bytes("{not json") },
      { topic: "signs/north/sign/lobby/state", payload: bytes("[1]") },
      { topic: "signs/north/sign/lobby/send", payload: bytes("{}") },
      { topic: "signs/north/sign/lobby/text/state", payload: bytes("Open") },
    ];
    for (const message of cases) assert.equal(fleet.handle(message), null, message.topic);
    assert.equal(fleet.signs.get("north/lobby")!.showing, "Open");
  });

  test("filters by site, group and text, any case", () => {
    const fleet = twoSites();
    const shown = (site: string, group: string, text: string) =>
      [...fleet.signs.values()].filter((s) => matches(s, { site, group, text })).map((s) => s.key).sort();
    assert.deepEqual(shown("north", "", ""), ["north/car-park", "north/lobby"]);
    assert.deepEqual(shown("", "doors", ""), ["north/lobby", "south/window"]);
    assert.deepEqual(shown("", "", "SALE"), ["south/window"]);
    assert.deepEqual(shown("", "", "car"), ["north/car-park"]);
    assert.deepEqual(shown("south", "doors", "open"), []);
  });

  test("targets by sign, group and site together, each sign once", () => {
    const fleet = twoSites();
    const keys = (signs: string[], groups: string[], sites: string[]) =>
      chosenSigns(fleet, { signs: new Set(signs), groups: new Set(groups), sites: new Set(sites) }).map((s) => s.key);
    assert.deepEqual(keys(["north/car-park"], ["doors"], []), ["north/car-park", "north/lobby", "south/window"]);
    assert.deepEqual(keys([], [], ["south"]), ["south/window"]);
    assert.deepEqual(keys([], ["all"], []), ["north/car-park", "north/lobby", "south/window"]);
    assert.deepEqual(keys(["north/lobby"], ["doors"], ["north"]), ["north/car-park", "north/lobby", "south/window"]);
  });
});

describe("Delivery", () => {
  const signs = [
    { site: "north", name: "lobby" },
    { site: "north", name: "car-park" },
    { site: "south", name: "window" },
  ];
  const online = (site: string) => site === "north";

  test("each sign's end in signctl's words", () => {
    const d = new Delivery("c-1", "send", signs, "signs");
    const publish = d.start(online);
    assert.deepEqual(publish.map((t) => t.topic), ["signs/north/sign/lobby/send", "signs/north/sign/car-park/send"]);
    for (const t of publish) d.published(t);
    assert.equal(d.result("north", "lobby", { id: "c-1", command: "send", ok: true, error: "" }), true);
    d.result("north", "car-park", { id: "c-1", command: "send", ok: false, error: "the line failed: no such device" });
    assert.deepEqual(d.targets.map(answerLine), [
      "north/lobby: ok",
      "north/car-park: failed: the line failed: no such device",
      "south/window: failed: site offline",
    ]);
    assert.equal(d.done(), true);
  });

  test("another command's answers, list progress and a second answer change nothing", () => {
    const d = new Delivery("c-2", "send", signs.slice(0, 1), "signs");
    d.published(d.start(online)[0]);
    assert.equal(d.result("north", "lobby", { id: "other", command: "send", ok: false, error: "x" }), false);
    assert.equal(d.result("north", "lobby", { id: "c-2", command: "list", ok: true, error: "", row: 1 }), false);
    assert.equal(d.result("north", "lobby", { id: "c-2", command: "send", ok: true, error: "" }), true);
    assert.equal(d.result("north", "lobby", { id: "c-2", command: "send", ok: false, error: "late" }), false);
    assert.equal(answerLine(d.targets[0]), "north/lobby: ok");
  });

  test("after the wait: pending where the broker took it, failed where it did not", () => {
    const d = new Delivery("c-3", "send", signs, "signs");
    const [lobby, carPark] = d.start(online);
    d.published(lobby);
    d.published(carPark, "not authorised");
    let onlineNow = true;
    d.timeout(() => onlineNow);
    assert.deepEqual(d.targets.map(answerLine), [
      "north/lobby: pending: no answer yet",
      "north/car-park: failed: the broker refused it: not authorised",
      "south/window: failed: site offline",
    ]);
    const e = new Delivery("c-4", "send", signs.slice(0, 2), "signs");
    const [first] = e.start(online);
    e.published(first);
    onlineNow = false;
    e.timeout(() => onlineNow);
    assert.deepEqual(e.targets.map(answerLine), [
      "north/lobby: pending: site offline",
      "north/car-park: pending: the broker did not acknowledge it",
    ]);
  });

  test("a refusal on the site's errors topic ends the sign it names", () => {
    const d = new Delivery("c-5", "send", signs.slice(0, 2), "signs");
    d.start(online);
    assert.equal(d.error("signs/north/sign/car-park/send", "no sign named 'car-park'"), true);
    assert.equal(answerLine(d.targets[1]), "north/car-park: failed: no sign named 'car-park'");
    assert.equal(d.targets[0].end, "waiting");
  });

  test("a preview's answer keeps its picture", () => {
    const d = new Delivery("p-1", "preview", signs.slice(0, 1), "signs");
    assert.equal(d.start(online)[0].topic, "signs/north/sign/lobby/preview");
    d.result("north", "lobby", { id: "p-1", command: "preview", ok: true, error: "", picture: "R0lGOD" });
    assert.equal(d.targets[0].picture, "R0lGOD");
  });
});

describe("ids and times", () => {
  test("an expiry time in the form the agent reads, with its offset", () => {
    const text = isoWithOffset(new Date(2026, 11, 16, 9, 5, 7));
    assert.match(text, /^2026-12-16T09:05:07[+-]\d\d:\d\d$/);
  });

  test("an id from 12 random bytes", () => {
    assert.equal(newId((b) => b.fill(0xab)), "console-" + "ab".repeat(12));
  });
});
