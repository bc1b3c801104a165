// A text the sign cannot take is refused as the operator types, with the
// words signctl and the agent use for the same refusal.
import { encodeGbk } from "./gbk";

export const kMaxMessageText = 120; // bytes a message frame holds
export const kCodePage = "GBK";

export interface TextCheck {
  bytes: number; // in the code page, of the characters it can carry
  refusal: string; // empty when the sign takes it
}

function hex(code: number): string {
  return "U+" + code.toString(16).toUpperCase().padStart(4, "0");
}

export function checkText(text: string, clip = false, limit = kMaxMessageText): TextCheck {
  const { bytes, unencodable } = encodeGbk(text);
  if (unencodable.length > 0) {
    const first = unencodable[0];
    let refusal =
      `TEXT holds "${first}" (${hex(first.codePointAt(0)!)}), ` +
      `which the code page ${kCodePage} cannot carry`;
    if (unencodable.length > 1)
      refusal += ` (and ${unencodable.length - 1} more such characters)`;
    return { bytes: bytes.length, refusal };
  }
  if (bytes.length > limit && !clip)
    return {
      bytes: bytes.length,
      refusal:
        `TEXT is ${bytes.length} bytes in ${kCodePage}, more than ${limit}; ` +
        "shorten it or add --clip to cut it",
    };
  return { bytes: bytes.length, refusal: "" };
}
