// The sign's code page in the page. Browsers decode GBK but encode only
// UTF-8, so the encoding table is made at build time from the decoder
// (build.mjs) and shipped in the bundle: nothing is fetched at run time.
//
// The table is one string over every two-byte code, lead 0x81-0xFE by
// trail 0x40-0xFE (0x7F left out): the character each decodes to, or
// U+FFFD where none; `singles` is the same for the bytes 0x80-0xFF alone.
import { singles, table } from "virtual:gbk-table";

const kTrails = 0xfe - 0x40; // 0x40-0xFE less 0x7F

let encoder: Map<number, number> | undefined;

function codes(): Map<number, number> {
  if (encoder) return encoder;
  encoder = new Map();
  let byte = 0x80;
  for (const ch of singles) {
    const code = ch.codePointAt(0)!;
    if (code !== 0xfffd) encoder.set(code, byte);
    ++byte;
  }
  let i = 0;
  for (const ch of table) {
    const code = ch.codePointAt(0)!;
    const lead = 0x81 + Math.floor(i / kTrails);
    const t = i % kTrails;
    const trail = 0x40 + t + (t >= 0x3f ? 1 : 0);
    // The first code for a character is the one an encoder writes.
    if (code !== 0xfffd && !encoder.has(code)) encoder.set(code, (lead << 8) | trail);
    ++i;
  }
  return encoder;
}

export interface Encoded {
  bytes: Uint8Array;
  unencodable: string[]; // every character the code page cannot carry, in order
}

export function encodeGbk(text: string): Encoded {
  const map = codes();
  const out: number[] = [];
  const unencodable: string[] = [];
  for (const ch of text) {
    const code = ch.codePointAt(0)!;
    if (code < 0x80) {
      out.push(code);
      continue;
    }
    const pair = map.get(code);
    if (pair === undefined) unencodable.push(ch);
    else if (pair < 0x100) out.push(pair);
    else out.push(pair >> 8, pair & 0xff);
  }
  return { bytes: Uint8Array.from(out), unencodable };
}
