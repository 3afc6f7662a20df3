// One change of a signed-in user's list at the service: the post, the answer's
// status, the notice of a failure. A change that did not happen rejects, so
// that no caller can show it as done.
import type { SettingValue } from "../runtime/settings";
import { callService, FORM_CONTENT_TYPE } from "./callService";
import { fieldString, type Field } from "./fields";
import { showListNotice } from "./listCache";

export type ListFailureReason = "settingFailed" | "invalidSessionid" | "needsAccount";

/** A list change that did not happen; `reason` says why (its notice, if any, is already up). */
export class ListChangeFailure extends Error {
  constructor(
    readonly reason: ListFailureReason,
    detail: string = reason,
  ) {
    super(`list change failed: ${detail}`);
    this.name = "ListChangeFailure";
  }
}

export interface ChangeAnswer {
  /** Status 1: the list changed; status 0: there was nothing to do. */
  changed: boolean;
  /** The list's new date (status 1), or what the answer carried. */
  ts: SettingValue | null;
}

function fail(reason: ListFailureReason, detail?: string): never {
  if (reason !== "needsAccount") showListNotice(reason);
  throw new ListChangeFailure(reason, detail);
}

/**
 * Posts a change action with the session. Resolves on status 1 and 0; an invalid
 * session (status 3) signs out and rejects; any other answer or a failed request
 * shows "settingFailed" and rejects.
 */
export async function postListChange(action: string, fields: readonly Field[], signal?: AbortSignal | null): Promise<ChangeAnswer> {
  let answer: unknown;
  try {
    answer = (await callService("POST", fieldString(action, fields), true, FORM_CONTENT_TYPE, true, signal)).json;
  } catch (error) {
    if ((error as { name?: string } | null)?.name === "AbortError") throw error;
    return fail("settingFailed", `${action}: ${String(error)}`);
  }
  const record = answer && typeof answer === "object" && !Array.isArray(answer) ? (answer as Record<string, unknown>) : null;
  const status = Number(record?.status);
  const ts = record?.ts;
  const date = typeof ts === "number" || typeof ts === "string" ? ts : null;
  if (status === 1) return { changed: true, ts: date };
  if (status === 0) return { changed: false, ts: date };
  if (status === 3) return fail("invalidSessionid", action);
  return fail("settingFailed", `${action}: unreadable answer`);
}

/** Operations that exist only with an account (categories, several favourites at once). */
export function needsAccount(operation: string): never {
  return fail("needsAccount", operation);
}
