// The fleet as the agents tell it: every site's status and every sign's
// retained state and picture, from the messages under P/+/..., with no
// widget in sight. The view reads it; nothing here touches the page.

export interface LastCommand {
  command: string;
  ok: boolean;
  at: string;
}

export interface ScheduleState {
  active: unknown; // the entry now shown, as the agent gives it
  next: unknown;
}

export interface Sign {
  site: string;
  name: string;
  key: string; // SITE/SIGN
  groups: string[];
  address: number | null;
  port: "up" | "down" | "";
  showing: string | null;
  last: LastCommand | null;
  schedule: ScheduleState | null;
  picture: Uint8Array | null; // the GIF the agent drew, retained
  pictureVersion: number; // counts pictures, so the view redraws only a new one
}

export interface Site {
  name: string;
  status: string; // online, offline, or "" before the first status
}

export interface Message {
  topic: string;
  payload: Uint8Array;
}

// What a message changed, for the view to repaint only that.
export type Change =
  | { kind: "site"; site: string }
  | { kind: "sign"; key: string; picture: boolean }
  | { kind: "gone"; key: string }
  | { kind: "result"; site: string; sign: string; answer: ResultMessage }
  | { kind: "error"; site: string; topic: string; error: string }
  | null;

export interface ResultMessage {
  id: unknown;
  command: string;
  ok: boolean;
  error: string;
  picture?: string; // a preview's GIF, base64
  row?: number; // a list send's progress
}

const decoder = new TextDecoder();

function parseJson(payload: Uint8Array): unknown {
  try {
    return JSON.parse(decoder.decode(payload));
  } catch {
    return undefined;
  }
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function signKey(site: string, sign: string): string {
  return site + "/" + sign;
}

export class Fleet {
  readonly sites = new Map<string, Site>();
  readonly signs = new Map<string, Sign>();

  constructor(readonly prefix = "signs") {}

  // The topics the console needs, for one subscribe. Pictures are not among
  // them: a GIF is up to 64 KiB, so each is asked for while its row is in
  // view (pictureTopic), not 2,000 of them at every connect.
  subscriptions(): string[] {
    const p = this.prefix;
    return [`${p}/+/status`, `${p}/+/errors`, `${p}/+/sign/+/state`, `${p}/+/sign/+/result`];
  }

  pictureTopic(key: string): string {
    const sign = this.signs.get(key);
    return sign ? `${this.prefix}/${sign.site}/sign/${sign.name}/picture` : "";
  }

  private site(name: string): Site {
    let site = this.sites.get(name);
    if (!site) {
      site = { name, status: "" };
      this.sites.set(name, site);
    }
    return site;
  }

  private sign(site: string, name: string): Sign {
    const key = signKey(site, name);
    let sign = this.signs.get(key);
    if (!sign) {
      this.site(site);
      sign = {
        site,
        name,
        key,
        groups: [],
        address: null,
        port: "",
        showing: null,
        last: null,
        schedule: null,
        picture: null,
        pictureVersion: 0,
      };
      this.signs.set(key, sign);
    }
    return sign;
  }

  handle(message: Message): Change {
    const levels = message.topic.split("/");
    if (levels[0] !== this.prefix || levels.length < 3) return null;
    const site = levels[1];
    if (levels.length === 3 && levels[2] === "status") {
      this.site(site).status = decoder.decode(message.payload);
      return { kind: "site", site };
    }
    if (levels.length === 3 && levels[2] === "errors") {
      const error = parseJson(message.payload);
      if (!isObject(error)) return null;
      return { kind: "error", site, topic: String(error.topic ?? ""), error: String(error.error ?? "") };
    }
    if (levels.length !== 5 || levels[2] !== "sign") return null;
    const name = levels[3];
    const key = signKey(site, name);
    switch (levels[4]) {
      case "state": {
        // An empty retained payload clears a sign gone from the signs file.
        if (message.payload.length === 0) {
          if (!this.signs.delete(key)) return null;
          return { kind: "gone", key };
        }
        const state = parseJson(message.payload);
        if (!isObject(state)) return null;
        const sign = this.sign(site, name);
        sign.groups = Array.isArray(state.groups) ? state.groups.map(String) : [];
        sign.address = typeof state.address === "number" ? state.address : null;
        sign.port = state.port === "up" || state.port === "down" ? state.port : "";
        sign.showing = typeof state.showing === "string" ? state.showing : null;
        sign.last = isObject(state.last)
          ? {
              command: String(state.last.command ?? ""),
              ok: state.last.ok === true,
              at: String(state.last.at ?? ""),
            }
          : null;
        sign.schedule = isObject(state.schedule)
          ? { active: state.schedule.active ?? null, next: state.schedule.next ?? null }
          : null;
        return { kind: "sign", key, picture: false };
      }
      case "picture": {
        const known = this.signs.get(key);
        if (message.payload.length === 0 && !known) return null;
        const sign = known ?? this.sign(site, name);
        sign.picture = message.payload.length > 0 ? message.payload : null;
        sign.pictureVersion++;
        return { kind: "sign", key, picture: true };
      }
      case "result": {
        const result = parseJson(message.payload);
        if (!isObject(result)) return null;
        return {
          kind: "result",
          site,
          sign: name,
          answer: {
            id: result.id,
            command: String(result.command ?? ""),
            ok: result.ok === true,
            error: String(result.error ?? ""),
            picture: typeof result.picture === "string" ? result.picture : undefined,
            row: typeof result.row === "number" ? result.row : undefined,
          },
        };
      }
    }
    return null;
  }

  online(site: string): boolean {
    return this.sites.get(site)?.status === "online";
  }

  groups(): string[] {
    const all = new Set<string>();
    for (const sign of this.signs.values()) for (const g of sign.groups) all.add(g);
    return [...all].sort();
  }
}

export interface Filter {
  site: string; // "" for every site
  group: string; // "" for every group
  text: string; // in the key or what it shows, any case
}

export function matches(sign: Sign, filter: Filter): boolean {
  if (filter.site && sign.site !== filter.site) return false;
  if (filter.group && !sign.groups.includes(filter.group)) return false;
  if (filter.text) {
    const needle = filter.text.toLowerCase();
    if (
      !sign.key.toLowerCase().includes(needle) &&
      !(sign.showing ?? "").toLowerCase().includes(needle)
    )
      return false;
  }
  return true;
}

// Signs chosen by name, by group and by site, as signctl's --sign, --group
// and --site choose them: the union of the signs named and the groups'
// members, within the sites chosen.
export interface Choice {
  signs: Set<string>; // SITE/SIGN keys ticked one by one
  groups: Set<string>; // group names, or "all"
  sites: Set<string>; // whole sites
}

export function chosenSigns(fleet: Fleet, choice: Choice): Sign[] {
  const out: Sign[] = [];
  for (const sign of fleet.signs.values()) {
    const inGroup =
      choice.groups.has("all") || sign.groups.some((group) => choice.groups.has(group));
    if (choice.signs.has(sign.key) || choice.sites.has(sign.site) || inGroup) out.push(sign);
  }
  return out.sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
}
