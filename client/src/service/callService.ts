// callService: one action sent to the service endpoint, one answer back.
import { clientDigest } from "../runtime/appFiles";
import { serviceEndpoint, shellConfig } from "../runtime/config";
import { OSapi } from "../runtime/osapi";
import { platform } from "../runtime/platform";
import { actionOf, provingHash } from "./fields";
import { session } from "../runtime/session";

export type Method = "GET" | "POST";
export const FORM_CONTENT_TYPE = "application/x-www-form-urlencoded";

export interface ServiceAnswer {
  status: number;
  json?: unknown;
  text?: string;
}

/** A request that reached the service but was not a readable 200 answer. */
export class ServiceFailure extends Error {
  constructor(readonly status: number) {
    super(`service answered ${status}`);
    this.name = "ServiceFailure";
  }
}

let validationOpened = false;

/** Called at the start of every list load and station start. */
export function clearValidationMark(): void {
  validationOpened = false;
}

/** "major.minor.build" of the application version. */
function versionText(): string {
  const { major, minor, build } = OSapi.appVersion();
  return `${major}.${minor}.${build}`;
}

export function orvDataHeader(fields: string, withSession: boolean): string {
  let value = `hl=${provingHash(platform.normalizedUserAgent, actionOf(fields))}`;
  const digest = clientDigest();
  if (digest) value += `&ah=${digest}`;
  if (withSession && session.id) value += `&sessionid=${session.id}`;
  return `${value}&av=${versionText()}`;
}

export async function callService(
  method: Method,
  fields: string,
  withSession: boolean,
  contentType: string | null,
  json: boolean,
  signal?: AbortSignal | null,
): Promise<ServiceAnswer> {
  const headers: Record<string, string> = {
    "orv-data": orvDataHeader(fields, withSession),
    "User-Agent": navigator.userAgent,
  };
  if (contentType) headers["Content-Type"] = contentType;
  const endpoint = serviceEndpoint();
  const response = await OSapi.http(method === "GET" ? `${endpoint}?${fields}` : endpoint, {
    method,
    headers,
    signal: signal ?? null,
    ...(method === "POST" ? { body: fields } : {}),
  });
  if (response.status === 200) {
    const body = await response.text();
    if (!json) return { status: 200, text: body };
    try {
      return { status: 200, json: JSON.parse(body) as unknown };
    } catch {
      throw new ServiceFailure(200);
    }
  }
  if (response.status === 403 && !validationOpened) {
    validationOpened = true;
    OSapi.openExternal(`${shellConfig().siteUrl}notice/validate?from=app`).catch(() => {});
  }
  throw new ServiceFailure(response.status);
}
