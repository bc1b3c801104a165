// `make console`: the console against two sites on this machine, as `make
// run` is the operator program against one sign. A Mosquitto with a tcp and
// a websockets listener on loopback serves the built page; each site's
// agent drives its signs on signsim (headless, on pseudo-terminals). Each
// sign is given a first text, so that it has a picture. Ctrl-C ends it all.
//
//   node console/demo.mjs BUILD_DIR
import { resolve } from "node:path";
import { Fleet, kTwoSites } from "./e2e/fleet.mjs";

const build = resolve(process.argv[2] ?? "build");
const fleet = await new Fleet({ build, www: `${build}/console/www`, sites: kTwoSites }).start();
const first = { "north-shop": "Welcome", "south-shop": "Open 9-18" };
for (const [site, text] of Object.entries(first))
  await fleet.watch.publishAsync(`signs/${site}/group/all/send`, JSON.stringify({ text }), { qos: 1 });

console.log(`
The console: open ${fleet.url}
  Broker ${fleet.wsUrl} (no user or password)
  Sites: ${kTwoSites.map((s) => `${s.site} (${s.signs.map((n) => n.name).join(", ")})`).join("; ")}
  Each sign's frames, as signsim prints them: ${fleet.dir}/frames-SITE-SIGN.log
  For signctl: --broker mqtt://127.0.0.1:${fleet.tcpPort}
Ctrl-C stops the broker, the agents and the signs.`);

fleet.logFrames();
const stop = async () => {
  await fleet.stop();
  process.exit(0);
};
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
