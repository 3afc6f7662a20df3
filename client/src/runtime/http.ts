// fetch-like HTTP over the shell bridge: the shell does the transfer, so the
// page's cross-origin rules do not apply. Aborting cancels the shell request.
import { bridge } from "./bridge";

export interface HttpOptions {
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  signal?: AbortSignal | null;
  /** A time limit (ms) shorter than the shell's own (30 s) for the whole request. */
  timeout?: number;
  /** Accepted for fetch compatibility; the shell does not cache service requests. */
  cache?: string;
}

export interface HttpResponse {
  readonly ok: boolean;
  readonly status: number;
  readonly statusText: string;
  readonly url: string;
  readonly headers: Record<string, string>;
  text(): Promise<string>;
  json(): Promise<unknown>;
}

export type HttpFunction = (url: string, options?: HttpOptions) => Promise<HttpResponse>;

interface ShellReply {
  status: number;
  statusText?: string;
  url?: string;
  headers?: Record<string, string>;
  body?: string;
}

// The shell keeps a page's pending requests across a reload of the page, so
// ids carry a mark of this page load and never repeat an earlier page's.
const pageMark = Array.from(crypto.getRandomValues(new Uint32Array(2)), (n) => n.toString(36)).join("");
let nextId = 1;

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("signal is aborted without reason", "AbortError");
}

function toResponse(reply: ShellReply, requested: string): HttpResponse {
  const body = reply.body ?? "";
  return {
    ok: reply.status >= 200 && reply.status < 300,
    status: reply.status,
    statusText: reply.statusText ?? "",
    url: reply.url ?? requested,
    headers: reply.headers ?? {},
    text: async () => body,
    json: async () => JSON.parse(body) as unknown,
  };
}

function toNetworkError(error: unknown): Error {
  // Like fetch: transport failures surface as TypeError with the shell's text.
  return error instanceof Error ? error : new TypeError(String(error));
}

export const shellFetch: HttpFunction = (url, options = {}) => {
  const signal = options.signal ?? null;
  if (signal?.aborted) return Promise.reject(abortReason(signal));
  const id = `${pageMark}-${nextId++}`;
  const call = bridge().invoke<ShellReply>("http.fetch", {
    id,
    url,
    method: options.method ?? "GET",
    headers: options.headers ?? {},
    ...(options.body !== undefined ? { body: options.body } : {}),
    ...(options.timeout !== undefined ? { timeout: options.timeout } : {}),
  });
  return new Promise<HttpResponse>((resolve, reject) => {
    const onAbort = () => {
      bridge()
        .invoke("http.cancel", { id })
        .catch(() => {});
      reject(abortReason(signal!));
    };
    signal?.addEventListener("abort", onAbort, { once: true });
    call.then(
      (reply) => {
        signal?.removeEventListener("abort", onAbort);
        resolve(toResponse(reply, url));
      },
      (error: unknown) => {
        signal?.removeEventListener("abort", onAbort);
        reject(toNetworkError(error));
      },
    );
  });
};
