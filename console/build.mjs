// Builds the console into static files: www/index.html, console.css and
// console.js, one classic IIFE script (Mosquitto's file server sends no
// Content-Type, so no module script). The protocol's JSON Schema is copied
// into the bundle from --schema (the agent's own, `signagent
// --print-schema`, when the build has it), and the GBK encoding table is
// made here from the platform's GBK decoder: browsers decode GBK but do not
// encode it, and nothing is fetched at run time.
//
//   node build.mjs [--schema FILE] [--out DIR]   the page
//   node build.mjs --tests [--out DIR]           the unit tests, for node --test
import * as esbuild from "esbuild";
import { copyFileSync, mkdirSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 && args[at + 1] ? resolve(args[at + 1]) : fallback;
};
const tests = args.includes("--tests");
const schemaFile = option("--schema", join(here, "../build/console/schema.json"));
const out = option("--out", join(here, tests ? "build-tests" : "www"));

// Every two-byte code, lead 0x81-0xFE by trail 0x40-0xFE less 0x7F, as
// the character it decodes to (U+FFFD where none): src/gbk.ts reads it.
function gbkTable() {
  const decoder = new TextDecoder("gbk");
  let table = "";
  for (let lead = 0x81; lead <= 0xfe; ++lead)
    for (let trail = 0x40; trail <= 0xfe; ++trail) {
      if (trail === 0x7f) continue;
      const text = decoder.decode(new Uint8Array([lead, trail]));
      table += [...text].length === 1 ? text : "\ufffd";
    }
  return table;
}

// The bytes 0x80-0xFF alone, the same way: GBK's one single-byte character
// above ASCII is the euro sign at 0x80.
function gbkSingles() {
  const decoder = new TextDecoder("gbk");
  let singles = "";
  for (let byte = 0x80; byte <= 0xff; ++byte) {
    const text = decoder.decode(new Uint8Array([byte]));
    singles += [...text].length === 1 ? text : "\ufffd";
  }
  return singles;
}

const virtualModules = {
  name: "virtual-modules",
  setup(build) {
    build.onResolve({ filter: /^virtual:/ }, (a) => ({ path: a.path, namespace: "virtual" }));
    build.onLoad({ filter: /.*/, namespace: "virtual" }, (a) => {
      if (a.path === "virtual:gbk-table")
        return {
          contents:
            `export const table = ${JSON.stringify(gbkTable())};\n` +
            `export const singles = ${JSON.stringify(gbkSingles())};\n`,
          loader: "js",
        };
      if (a.path === "virtual:schema") {
        const text = readFileSync(schemaFile, "utf8");
        JSON.parse(text); // a broken schema fails the build, not the page
        return { contents: text, loader: "json", watchFiles: [schemaFile] };
      }
      return undefined;
    });
  },
};

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
if (tests) {
  const entryPoints = readdirSync(join(here, "tests"))
    .filter((f) => f.endsWith(".test.ts"))
    .map((f) => join(here, "tests", f));
  await esbuild.build({
    entryPoints,
    outdir: out,
    bundle: true,
    platform: "node",
    format: "esm",
    outExtension: { ".js": ".mjs" },
    target: "node18",
    plugins: [virtualModules],
    logLevel: "warning",
  });
} else {
  await esbuild.build({
    entryPoints: [join(here, "src/main.ts")],
    outfile: join(out, "console.js"),
    bundle: true,
    format: "iife",
    platform: "browser",
    target: ["chrome100", "firefox100", "safari15"],
    minify: true,
    legalComments: "linked",
    charset: "utf8",
    plugins: [virtualModules],
    logLevel: "warning",
  });
  copyFileSync(join(here, "src/index.html"), join(out, "index.html"));
  copyFileSync(join(here, "src/console.css"), join(out, "console.css"));
}
