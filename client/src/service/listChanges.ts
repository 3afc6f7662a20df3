// One change of a user's list: signed in, a post to the service with its
// answer's status; signed out, a read-change-write of the list file. A change
// that did not happen shows its notice and rejects, so that no caller can show
// it as done.
import type { SettingValue } from "../runtime/settings";
import { callService, FORM_CONTENT_TYPE } from "./callService";
import { fieldString, type Field } from "./fields";
import { changeListFile, showListNotice, type ListFile } from "./listCache";

/** "listNotSaved": the file store failed under a signed-out change. */
export type ListFailureReason = "settingFailed" | "invalidSessionid" | "needsAccount" | "listNotSaved";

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

/**
 * One change of a signed-out list file, queued behind the others on it (changeListFile).
 * When the file store fails (the shell could not read, write or delete the file) it
 * rejects with "listNotSaved" and, unless `quiet`, shows that notice. The file stays as
 * it was (the shell replaces a file in one step) and so do the counters: each change
 * sets them only after its write.
 */
export async function changeLocalList<T>(file: ListFile, change: () => Promise<T>, quiet = false): Promise<T> {
  try {
    return await changeListFile(file, change);
  } catch (error) {
    const detail = `${file}: ${String(error)}`;
    if (quiet) throw new ListChangeFailure("listNotSaved", detail);
    return fail("listNotSaved", detail);
  }
}
