// The player's event bus: the emitter itself, and the order in which a real
// station start announces itself to modules that follow the player.
import { readFileSync } from "node:fs";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { _playRadio } from "../../src/playback/engine";
import { Emitter, playerEvents, type PlayerEvents } from "../../src/playback/events";
import { playerTimers, resetPlayer } from "../../src/playback/state";
import { resetCurrentStation } from "../../src/service/stations";
import { setTemplateReader } from "../../src/views/skeleton";
import { staticDir } from "../support";
import { json, preparePage, ServiceShell, settle } from "./helpers";

describe("emitter", () => {
  it("calls listeners in order, with the payload, until they are removed", () => {
    const bus = new Emitter<{ a: number; b: string }>();
    const seen: string[] = [];
    const offFirst = bus.on("a", (n) => seen.push(`first ${n}`));
    bus.on("a", (n) => seen.push(`second ${n}`));
    bus.on("b", (s) => seen.push(`b ${s}`));
    bus.emit("a", 1);
    offFirst();
    bus.emit("a", 2);
    bus.emit("b", "x");
    expect(seen).toEqual(["first 1", "second 1", "second 2", "b x"]);
    expect(bus.listenerCount("a")).toBe(1);
  });

  it("a listener removed or added while an event is delivered does not change that delivery", () => {
    const bus = new Emitter<{ a: number }>();
    const seen: string[] = [];
    const offLate = bus.on("a", () => {
      offOther();
      bus.on("a", () => seen.push("added"));
      seen.push("remover");
    });
    const offOther = bus.on("a", () => seen.push("other"));
    bus.emit("a", 1);
    offLate();
    bus.emit("a", 2);
    expect(seen).toEqual(["remover", "other", "added"]);
  });
});

describe("a station start on the bus", () => {
  let off: (() => void)[] = [];
  beforeEach(() => {
    preparePage(
      new ServiceShell((action) =>
        action === "R"
          ? json({ i: 4, n: "Bus FM", s: "http://127.0.0.1:5555/streams/4/live.mp3", br: 128, u: "", a: "", sa: 1, de: 0, g: "jazz" })
          : json({}),
      ),
    );
    localStorage.clear();
    resetPlayer();
    resetCurrentStation();
    setTemplateReader(async (file) => readFileSync(path.join(staticDir, file), "utf8"));
  });
  afterEach(() => {
    off.forEach((f) => f());
    off = [];
    playerTimers.cancelAll();
  });

  it("announces the selection, the opening, the loaded station and the handed-over stream, in that order; the dashboard follows", async () => {
    const seen: string[] = [];
    const follow = <N extends keyof PlayerEvents>(name: N, detail: (p: PlayerEvents[N]) => string = () => "") =>
      off.push(playerEvents.on(name, (p) => seen.push(`${name}${detail(p)}`)));
    follow("stationSelected", (p) => ` ${p.id}`);
    follow("stationLoaded", (p) => ` ${p.station.name}`);
    follow("connecting");
    follow("streamStarted", (p) => ` again=${p.again}`);
    follow("failed");
    await _playRadio(4, { stayOnView: true });
    await settle();
    expect(seen).toEqual(["stationSelected 4", "connecting", "stationLoaded Bus FM", "streamStarted again=false"]);
    // The dashboard, which the engine no longer calls, filled itself from the loaded station.
    await vi.waitFor(() => expect(document.getElementById("currentViewTitleDashboard")?.textContent).toBe("Bus FM"));
  });
});
