// Where the file store keeps its files (files.ts has the operations).
// Under the shell they are real files in the shell's store (flat names, "<folder>.<file>"),
// so that they outlive a damaged web storage, which WebKit silently replaces by an empty
// one. Without the shell (a plain browser, unit tests) they are local-storage items keyed
// by their path. Folders have no objects of their own, so folder operations change nothing.
import { bridge } from "./bridge";

export interface FileBackend {
  read(path: string): Promise<string | false>;
  write(path: string, text: string): Promise<void>;
  remove(path: string): Promise<void>;
  /** Moves an unreadable file out of the way, keeping it; the kept copy's place, or null. */
  setAside(path: string): Promise<string | null>;
  /** The previous version a write left behind (the store was stopped in the middle of it), or false. */
  readPrevious(path: string): Promise<string | false>;
}

function storage(): Storage {
  return globalThis.localStorage;
}

const localBackend: FileBackend = {
  async read(path) {
    const text = storage().getItem(path);
    return text === null ? false : text;
  },
  async write(path, text) {
    storage().setItem(path, text);
  },
  async remove(path) {
    storage().removeItem(path);
  },
  async setAside(path) {
    const text = storage().getItem(path);
    if (text === null) return null;
    const kept = `${path}.damaged-${Date.now()}`;
    storage().setItem(kept, text);
    storage().removeItem(path);
    return kept;
  },
  // Local storage replaces an item in one step: there is never a previous version.
  async readPrevious() {
    return false;
  },
};

export const storeName = (path: string): string => path.split("/").join(".");

const shellBackend: FileBackend = {
  async read(path) {
    const name = storeName(path);
    const text = await bridge().invoke<string | null>("files.read", { name });
    if (text !== null) return text;
    // Written by a version that kept files in local storage: move it over once.
    const earlier = storage().getItem(path);
    if (earlier === null) return false;
    await bridge().invoke("files.write", { name, text: earlier });
    storage().removeItem(path);
    return earlier;
  },
  async write(path, text) {
    await bridge().invoke("files.write", { name: storeName(path), text });
    storage().removeItem(path);
  },
  async remove(path) {
    await bridge().invoke("files.remove", { name: storeName(path) });
    storage().removeItem(path);
  },
  async setAside(path) {
    return bridge().invoke<string | null>("files.setAside", { name: storeName(path) });
  },
  async readPrevious(path) {
    const text = await bridge().invoke<string | null>("files.readPrevious", { name: storeName(path) });
    return text === null ? false : text;
  },
};

let chosen: FileBackend | null = null;

export function backend(): FileBackend {
  return chosen ?? (window.webkit?.messageHandlers?.orvella ? shellBackend : localBackend);
}

/** Test helper: "shell" stores through the bridge (a fake shell), "local" in local storage, null decides as at run time. */
export function useFileBackend(kind: "shell" | "local" | null): void {
  chosen = kind === "shell" ? shellBackend : kind === "local" ? localBackend : null;
}

