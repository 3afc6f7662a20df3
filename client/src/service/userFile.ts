// The user file: the service's export text saved as a file, and a chosen
// file posted back unchanged. The client never reads the file's members; the
// service decides whether a file is a valid user file.
import { offerDownload, type DownloadEnd } from "../runtime/download";
import { callService, FORM_CONTENT_TYPE, ServiceFailure } from "./callService";
import { fieldString } from "./fields";

export const USER_FILE_EXTENSION = ".orvuser";
/**
 * The most the service takes for an import: the file percent-encoded in the
 * request (JSON nearly doubles). Larger files are refused before reading,
 * and a request that would be larger before it is sent.
 */
export const USER_FILE_LIMIT = 8 * 1024 * 1024;

/** "ORV User - <user name>.orvuser"; the shell makes the name safe for the disk. */
export const userFileName = (userName: string): string => `ORV User - ${userName}${USER_FILE_EXTENSION}`;

export type ExportEnd = DownloadEnd | "cantConnect";

/** Asks the service for the user file ("EU") and offers it for saving. */
export async function exportUserFile(userName: string): Promise<ExportEnd> {
  let text: string;
  try {
    text = (await callService("POST", fieldString("EU"), true, FORM_CONTENT_TYPE, false)).text ?? "";
  } catch {
    return "cantConnect";
  }
  return offerDownload(userFileName(userName), text, "application/json");
}

/**
 * Why a chosen file is refused before anything is sent: a name that does not
 * end in ".orvuser", or a file over the limit. Null when it may be sent.
 */
export function refuseUserFile(file: Pick<File, "name" | "size">): "wrongType" | "tooLarge" | null {
  if (!file.name.toLowerCase().endsWith(USER_FILE_EXTENSION)) return "wrongType";
  if (file.size > USER_FILE_LIMIT) return "tooLarge";
  return null;
}

/** "refused": the service read the file and found it is not a user file (HTTP 400); nothing changed. */
export type ImportEnd = "imported" | "wrongType" | "tooLarge" | "refused" | "cantConnect";

/** Checks, reads and posts a chosen file ("IU"). */
export async function importUserFile(file: File): Promise<ImportEnd> {
  const refused = refuseUserFile(file);
  if (refused) return refused;
  let text: string;
  try {
    text = await file.text();
  } catch {
    return "refused";
  }
  const fields = fieldString("IU", [["json", text, true]]);
  if (fields.length > USER_FILE_LIMIT) return "tooLarge";
  try {
    await callService("POST", fields, true, FORM_CONTENT_TYPE, false);
    return "imported";
  } catch (error) {
    if (error instanceof ServiceFailure && error.status === 400) return "refused";
    if (error instanceof ServiceFailure && error.status === 413) return "tooLarge";
    return "cantConnect";
  }
}
