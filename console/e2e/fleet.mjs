// A real fleet on this machine for the end-to-end tests, the demo and the
// figures: a Mosquitto with a tcp and a websockets listener on loopback
// whose http_dir serves the built page, signsim --headless on a
// pseudo-terminal for each sign, and a real signagent for each site. Every
// process started here dies with the node process that started it
// (setpriv --pdeathsig), and stop() ends them in order.
import { spawn } from "node:child_process";
import { appendFileSync, mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import mqtt from "mqtt";

export function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.on("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

function until(what, check, ms = 15000) {
  return new Promise((done, fail) => {
    const started = Date.now();
    const poll = () => {
      const value = check();
      if (value) return done(value);
      if (Date.now() - started > ms) return fail(new Error(`gave up waiting for ${what}`));
      setTimeout(poll, 20);
    };
    poll();
  });
}

class Child {
  constructor(name, command, args, options = {}) {
    this.name = name;
    this.lines = [];
    this.exited = null;
    this.process = spawn("setpriv", ["--pdeathsig", "KILL", "--", command, ...args], {
      stdio: ["ignore", "pipe", "pipe"],
      ...options,
    });
    createInterface({ input: this.process.stdout }).on("line", (line) => this.lines.push(line));
    this.stderr = [];
    createInterface({ input: this.process.stderr }).on("line", (line) => {
      this.stderr.push(line);
      if (process.env.FLEET_VERBOSE) console.error(`${name}: ${line}`);
    });
    this.process.on("exit", (code, signal) => (this.exited = { code, signal }));
  }
  stop(signal = "SIGTERM") {
    if (this.exited) return Promise.resolve();
    return new Promise((done) => {
      this.process.once("exit", () => done());
      this.process.kill(signal);
    });
  }
}

// One sign on a pseudo-terminal: the frames it took, as signsim's JSON lines.
export class SimSign {
  constructor(signsim, name, address) {
    this.name = name;
    this.address = address;
    this.child = new Child(`signsim ${name}`, signsim, ["--headless", "--address", String(address)]);
  }
  async ready() {
    const line = await until(`${this.name}'s device`, () =>
      this.child.lines.find((l) => l.startsWith("device: ")),
    );
    this.device = line.slice("device: ".length);
    return this;
  }
  frames() {
    return this.child.lines.filter((l) => l.startsWith("{")).map((l) => JSON.parse(l));
  }
  // The message frames only: their texts and raw bytes.
  messages() {
    return this.frames().filter((f) => f.kind === "message");
  }
}

export class Fleet {
  constructor({ build, www, sites = [], verbose = false } = {}) {
    this.build = resolve(build);
    this.www = www && resolve(www);
    this.sitesPlan = sites; // [{site, signs: [{name, groups}]}]
    this.dir = mkdtempSync(join(tmpdir(), "signconsole-"));
    this.signs = new Map(); // SITE/SIGN -> SimSign
    this.agents = new Map(); // site -> Child
    this.verbose = verbose;
  }

  async start() {
    this.tcpPort = await freePort();
    this.wsPort = await freePort();
    const conf = [
      "per_listener_settings false",
      "allow_anonymous true",
      "persistence false",
      "set_tcp_nodelay true",
      // A console that connects is sent every retained message at once
      // (five for a site of two signs): more than Mosquitto's default queue
      // of 1000 for one client once a fleet passes 200 sites.
      "max_queued_messages 20000",
      `listener ${this.tcpPort} 127.0.0.1`,
      `listener ${this.wsPort} 127.0.0.1`,
      "protocol websockets",
      ...(this.www ? [`http_dir ${this.www}`] : []),
    ];
    writeFileSync(join(this.dir, "mosquitto.conf"), conf.join("\n") + "\n");
    this.broker = new Child("mosquitto", "mosquitto", ["-c", join(this.dir, "mosquitto.conf")]);
    this.watch = await this.client();
    for (const plan of this.sitesPlan) await this.startSite(plan);
    return this;
  }

  get url() {
    return `http://127.0.0.1:${this.wsPort}/`;
  }
  get wsUrl() {
    return `ws://127.0.0.1:${this.wsPort}/`;
  }

  // A tcp client, once the broker takes connections.
  async client() {
    const started = Date.now();
    for (;;) {
      try {
        return await mqtt.connectAsync(`mqtt://127.0.0.1:${this.tcpPort}`, {
          protocolVersion: 5,
          reconnectPeriod: 0,
          connectTimeout: 2000,
        });
      } catch (error) {
        if (Date.now() - started > 10000) throw error;
        await new Promise((r) => setTimeout(r, 50));
      }
    }
  }

  async startSite({ site, signs }) {
    const folder = join(this.dir, site);
    mkdirSync(folder, { recursive: true });
    let conf = "";
    let address = 1;
    for (const sign of signs) {
      const sim = await new SimSign(join(this.build, "display/signsim"), `${site}/${sign.name}`, address).ready();
      this.signs.set(`${site}/${sign.name}`, sim);
      conf += `[${sign.name}]\nport = ${sim.device}\naddress = ${address}\n`;
      if (sign.groups?.length) conf += `groups = ${sign.groups.join(", ")}\n`;
      conf += "\n";
      ++address;
    }
    writeFileSync(join(folder, "signs.conf"), conf);
    await this.startAgent(site);
  }

  async startAgent(site) {
    const folder = join(this.dir, site);
    const statuses = [];
    const topic = `signs/${site}/status`;
    const onMessage = (t, payload) => t === topic && statuses.push(String(payload));
    this.watch.on("message", onMessage);
    await this.watch.subscribeAsync(topic);
    const agent = new Child(`signagent ${site}`, join(this.build, "tools/signagent/signagent"), [
      "--broker", `mqtt://127.0.0.1:${this.tcpPort}`,
      "--site", site,
      "--signs", join(folder, "signs.conf"),
      "--ha-discovery", "false",
    ], { env: { ...process.env, XDG_STATE_HOME: join(folder, "state"), XDG_CONFIG_HOME: join(folder, "config") } });
    this.agents.set(site, agent);
    await until(`${site} online`, () => statuses.includes("online") || agent.exited);
    this.watch.off("message", onMessage);
    if (agent.exited) throw new Error(`signagent ${site} ended: ${agent.stderr.join("\n")}`);
  }

  // Each sign's frames to a file of its own as they come, for a person to
  // watch (tail -f).
  logFrames() {
    for (const [key, sign] of this.signs) {
      const file = join(this.dir, `frames-${key.replace("/", "-")}.log`);
      writeFileSync(file, sign.child.lines.join("\n") + "\n");
      const lines = sign.child.lines;
      const push = lines.push.bind(lines);
      lines.push = (...more) => {
        appendFileSync(file, more.join("\n") + "\n");
        return push(...more);
      };
    }
  }

  // A site's agent stopped as systemd stops it: it says offline first.
  async stopAgent(site) {
    await this.agents.get(site)?.stop("SIGTERM");
  }

  async stop() {
    await this.watch?.endAsync(true).catch(() => {});
    for (const agent of this.agents.values()) await agent.stop();
    for (const sign of this.signs.values()) await sign.child.stop();
    await this.broker?.stop();
  }
}

// The demo's and the tests' two sites.
export const kTwoSites = [
  {
    site: "north-shop",
    signs: [
      { name: "lobby", groups: ["doors"] },
      { name: "car-park", groups: ["outside"] },
    ],
  },
  {
    site: "south-shop",
    signs: [
      { name: "window", groups: ["doors"] },
      { name: "till", groups: [] },
    ],
  },
];
