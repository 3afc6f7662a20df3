// The client digest: the app-file worker hashes the two script files as the
// page receives them. Service requests carry it as "ah" once it is known.
let digest = "";

export function clientDigest(): string {
  return digest;
}

/** Test helper. */
export function resetClientDigest(): void {
  digest = "";
}

export interface DigestWorker {
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(message: unknown): void;
  terminate(): void;
}

const HEX64 = /^[0-9a-f]{64}$/;

export function startAppFileWorker(create?: () => DigestWorker): void {
  const factory = create ?? (typeof Worker !== "undefined" ? () => new Worker("system/appWorker") : null);
  if (!factory) return;
  let worker: DigestWorker;
  try {
    worker = factory();
  } catch {
    return;
  }
  worker.onmessage = (event) => {
    try {
      const answer = JSON.parse(String(event.data)) as { digest?: unknown };
      if (typeof answer.digest === "string" && HEX64.test(answer.digest)) {
        digest = answer.digest;
        worker.terminate();
      }
    } catch {
      // An unreadable answer leaves the digest empty; nothing is shown.
    }
  };
  worker.onerror = () => {};
  worker.postMessage("digest");
}
