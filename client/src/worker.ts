// App-file worker: answers one "digest" message with the SHA-256 of the two
// client scripts (system/app then system/appWorker) as served, in hex.
import SHA256 from "crypto-js/sha256";
import WordArray from "crypto-js/lib-typedarrays";
import Hex from "crypto-js/enc-hex";

interface WorkerScope {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: string): void;
}

const scope = self as unknown as WorkerScope;

async function bytesOf(name: string): Promise<Uint8Array> {
  const response = await fetch(name, { cache: "no-store" });
  if (!response.ok) throw new Error(`${name}: status ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

async function digestOfScripts(): Promise<string> {
  // This worker is served as system/appWorker, so both names resolve inside system/.
  const [app, worker] = await Promise.all([bytesOf("app"), bytesOf("appWorker")]);
  const joined = new Uint8Array(app.length + worker.length);
  joined.set(app, 0);
  joined.set(worker, app.length);
  return SHA256(WordArray.create(joined as unknown as number[])).toString(Hex);
}

scope.onmessage = () => {
  digestOfScripts().then(
    (digest) => scope.postMessage(JSON.stringify({ digest })),
    (error: unknown) => scope.postMessage(JSON.stringify({ error: String(error) })),
  );
};
