// One command to many signs and how it ends for each, in signctl's words:
// ok; failed when nothing will happen (the agent refused it, its line
// failed, the broker refused it, or the site was offline so nothing was
// published); pending while the broker holds it for a site that has not
// answered. No MQTT here: the client feeds it what the broker says.
import type { ResultMessage } from "./fleet";

export type End = "waiting" | "ok" | "failed" | "pending";

export interface Target {
  site: string;
  sign: string;
  key: string;
  topic: string;
  acknowledged: boolean; // the broker took it (PUBACK)
  end: End;
  reason: string; // of failed and pending
  picture?: string; // a preview's answer, base64 GIF
}

export class Delivery {
  readonly targets: Target[];
  text = ""; // what a preview was asked to show, for its pictures' text

  constructor(
    readonly id: string,
    readonly command: string,
    signs: { site: string; name: string }[],
    prefix: string,
  ) {
    this.targets = signs.map((s) => ({
      site: s.site,
      sign: s.name,
      key: s.site + "/" + s.name,
      topic: `${prefix}/${s.site}/sign/${s.name}/${command}`,
      acknowledged: false,
      end: "waiting" as End,
      reason: "",
    }));
  }

  private finish(target: Target, end: End, reason = ""): boolean {
    if (target.end !== "waiting") return false;
    target.end = end;
    target.reason = reason;
    return true;
  }

  // The targets to publish to: a site offline gets nothing.
  start(online: (site: string) => boolean): Target[] {
    const publish: Target[] = [];
    for (const t of this.targets) {
      if (online(t.site)) publish.push(t);
      else this.finish(t, "failed", "site offline");
    }
    return publish;
  }

  // The broker's answer to one publication: nothing (taken), or its refusal.
  published(target: Target, refusal?: string): boolean {
    if (refusal) return this.finish(target, "failed", "the broker refused it: " + refusal);
    target.acknowledged = true;
    return false;
  }

  // An answer on a sign's result topic; true when it ended a target.
  result(site: string, sign: string, answer: ResultMessage): boolean {
    if (answer.id !== this.id || answer.row !== undefined) return false;
    const target = this.targets.find((t) => t.site === site && t.sign === sign);
    if (!target) return false;
    if (answer.ok) {
      target.picture = answer.picture;
      return this.finish(target, "ok");
    }
    return this.finish(target, "failed", answer.error);
  }

  // A refusal on the site's errors topic names the command's topic.
  error(topic: string, error: string): boolean {
    let ended = false;
    for (const t of this.targets) if (t.topic === topic) ended = this.finish(t, "failed", error) || ended;
    return ended;
  }

  // The wait is over: what went and no site answered is pending, as signctl
  // says; without the broker's acknowledgement it may hold it all the same.
  timeout(online: (site: string) => boolean): void {
    for (const t of this.targets) {
      if (t.end !== "waiting") continue;
      if (!t.acknowledged) this.finish(t, "pending", "the broker did not acknowledge it");
      else this.finish(t, "pending", online(t.site) ? "no answer yet" : "site offline");
    }
  }

  done(): boolean {
    return this.targets.every((t) => t.end !== "waiting");
  }
}

// One answer line, as signctl prints it (without its retry hint: the
// console has no --id to retry with).
export function answerLine(target: Target): string {
  if (target.end === "waiting") return `${target.key}: waiting`;
  if (target.end === "ok") return `${target.key}: ok`;
  return `${target.key}: ${target.end}: ${target.reason}`;
}

// Local time with its offset from UTC, to the second: the agent refuses a
// time without one.
export function isoWithOffset(date: Date): string {
  const two = (n: number) => String(Math.abs(n)).padStart(2, "0");
  const offset = -date.getTimezoneOffset();
  const sign = offset >= 0 ? "+" : "-";
  return (
    `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}` +
    `T${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}` +
    `${sign}${two(Math.trunc(offset / 60))}:${two(offset % 60)}`
  );
}

// A command id no other console or signctl run will pick.
export function newId(random: (bytes: Uint8Array) => Uint8Array): string {
  const bytes = random(new Uint8Array(12));
  return "console-" + Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}
