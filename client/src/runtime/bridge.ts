// The one door to the native shell: a script-message handler with reply.
// Replaceable so unit tests can put a fake shell behind it.
export interface Bridge {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
}

interface ReplyHandler {
  postMessage(message: unknown): Promise<{ ok: unknown }>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, ReplyHandler | undefined> };
  }
}

export const webkitBridge: Bridge = {
  async invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    const handler = window.webkit?.messageHandlers?.orvella;
    if (!handler) throw new Error(`no shell bridge for ${cmd}`);
    const reply = await handler.postMessage({ cmd, args });
    return reply?.ok as T;
  },
};

let current: Bridge = webkitBridge;

export function bridge(): Bridge {
  return current;
}

export function setBridge(next: Bridge): void {
  current = next;
}

export function hasShell(): boolean {
  return current !== webkitBridge || Boolean(window.webkit?.messageHandlers?.orvella);
}
