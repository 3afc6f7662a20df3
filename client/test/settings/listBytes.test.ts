// List loads count towards the run's data use once the app has wired the views.
import { afterEach, expect, it } from "vitest";
import { installViewsWithPlayer } from "../../src/app/viewWiring";
import { dataCounter } from "../../src/playback/dataUsage";
import { setBridge, webkitBridge } from "../../src/runtime/bridge";
import { platform } from "../../src/runtime/platform";
import { loadList } from "../../src/service/catalogue";
import { FakeShell } from "../support";
import { loadSkeleton } from "../views/page";

afterEach(() => setBridge(webkitBridge));

it("adds 1024 bytes for each list the service answered, nothing for a failed one", async () => {
  loadSkeleton();
  window.__ORVELLA__ = { siteUrl: "http://127.0.0.1:5555/", statusUrl: "http://127.0.0.1:5555/status.php" };
  platform.appVersion = "6.5.2";
  const replies = [
    { status: 200, body: JSON.stringify([{ n: "Top", rid: "", c: "Portugal", cid: 12, ch: [] }]) },
    { status: 500, body: "" },
  ];
  setBridge(new FakeShell({ "http.fetch": () => replies.shift() ?? { status: 200, body: "" } }));
  installViewsWithPlayer();
  const before = dataCounter.bytes;
  await loadList(12, "country");
  expect(dataCounter.bytes - before).toBe(1024);
  await loadList(12, "country");
  expect(dataCounter.bytes - before).toBe(1024);
});
