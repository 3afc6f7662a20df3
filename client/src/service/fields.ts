// The request's field string and the proving hash.
import SHA256 from "crypto-js/sha256";
import Hex from "crypto-js/enc-hex";
import { API_VERSION } from "../runtime/keys";
import { platform } from "../runtime/platform";

const UNRESERVED = /[A-Za-z0-9\-_.!~*'()]/;
const encoder = new TextEncoder();

/** Percent-encodes every UTF-8 byte except letters, digits and - _ . ! ~ * ' ( ). */
export function encodeValue(value: string): string {
  let out = "";
  for (const char of value) {
    if (char.length === 1 && UNRESERVED.test(char)) {
      out += char;
      continue;
    }
    // Lone surrogates become U+FFFD here instead of throwing.
    for (const byte of encoder.encode(char)) out += `%${byte.toString(16).toUpperCase().padStart(2, "0")}`;
  }
  return out;
}

/**
 * A comma list of ids, written as it is (the commas too). Ids are letters and digits; a
 * character outside the unreserved set is still encoded, so an id can never end the
 * field or add one of its own.
 */
export function idList(ids: readonly (string | number)[]): string {
  return ids.map((id) => encodeValue(String(id).trim())).join(",");
}

/** One further field: [name, value] is written as it is, [name, value, true] percent-encoded. */
export type Field = readonly [name: string, value: string | number, encoded?: boolean];

/** Actions whose field string carries the action code before the OS code. */
const ACTION_FIRST = new Set(["SF", "SRS"]);

export function fieldString(action: string, fields: readonly Field[] = []): string {
  const head = ACTION_FIRST.has(action)
    ? `v=${API_VERSION}&a=${action}&o=${platform.osCode}`
    : `v=${API_VERSION}&o=${platform.osCode}&a=${action}`;
  return fields.reduce(
    (text, [name, value, encoded]) => `${text}&${name}=${encoded ? encodeValue(String(value)) : String(value)}`,
    head,
  );
}

/** The value of the field named "a", or "" when there is none. */
export function actionOf(fields: string): string {
  for (const pair of fields.split("&")) {
    const [name, value = ""] = pair.split("=");
    if (name === "a") return value;
  }
  return "";
}

/** SHA-256 (lower-case hex) of normalised user agent + action + protocol version. */
export function provingHash(normalizedUserAgent: string, action: string, version = API_VERSION): string {
  return SHA256(normalizedUserAgent + action + version).toString(Hex);
}
