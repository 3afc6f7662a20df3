// The gamepad mapper against a stand-in getGamepads: which codes a pad's
// buttons and sticks send, and that it reads the pads only while one is
// connected and the window has focus.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { GamepadMapper, POLL_MS, type PadState } from "../../src/views/gamepad";

interface Pad extends PadState {
  connected: boolean;
  buttons: { pressed: boolean; value?: number }[];
  axes: number[];
}

const pad = (): Pad => ({
  connected: true,
  mapping: "standard",
  buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })),
  axes: [0, 0, 0, 0],
});

let pads: (Pad | null)[];
let focused: boolean;
let sent: string[];
let events: EventTarget;
let clock: number;
let mapper: GamepadMapper;

beforeEach(() => {
  vi.useFakeTimers();
  pads = [];
  focused = true;
  sent = [];
  events = new EventTarget();
  clock = 0;
  mapper = new GamepadMapper({
    getGamepads: () => pads,
    hasFocus: () => focused,
    events,
    emit: (code, down) => sent.push(`${down ? "down" : "up"} ${code}`),
    now: () => clock,
  });
  mapper.attach();
});
afterEach(() => {
  mapper.detach();
  vi.useRealTimers();
});

function connect(): Pad {
  const p = pad();
  pads = [p];
  events.dispatchEvent(new Event("gamepadconnected"));
  return p;
}

const tick = (ms = POLL_MS) => {
  clock += ms;
  vi.advanceTimersByTime(ms);
};

describe("polling", () => {
  it("no timer runs before a pad is connected, none after it leaves, none while the window is unfocused", () => {
    expect(mapper.polling).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
    connect();
    expect(mapper.polling).toBe(true);
    focused = false;
    events.dispatchEvent(new Event("blur"));
    expect(mapper.polling).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
    focused = true;
    events.dispatchEvent(new Event("focus"));
    expect(mapper.polling).toBe(true);
    pads = [];
    events.dispatchEvent(new Event("gamepaddisconnected"));
    expect(mapper.polling).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("a pad focused away while a button is held gets its release", () => {
    const p = connect();
    p.buttons[0]!.pressed = true;
    tick();
    focused = false;
    events.dispatchEvent(new Event("blur"));
    expect(sent).toEqual(["down 195", "up 195"]);
  });
});

describe("mapping", () => {
  it.each([
    [0, 195],
    [1, 196],
    [2, 197],
    [3, 198],
    [4, 200],
    [5, 199],
    [6, 201],
    [7, 202],
    [10, 209],
    [11, 210],
    [12, 203],
    [13, 204],
    [14, 205],
    [15, 206],
  ])("button %i sends %i once per press", (index, code) => {
    const p = connect();
    p.buttons[index]!.pressed = true;
    tick();
    tick();
    p.buttons[index]!.pressed = false;
    tick();
    expect(sent).toEqual([`down ${code}`, `up ${code}`]);
  });

  it.each([
    [1, -1, 211],
    [1, 1, 212],
    [0, 1, 213],
    [0, -1, 214],
    [3, -1, 215],
    [3, 1, 216],
    [2, 1, 217],
    [2, -1, 218],
  ])("axis %i at %i sends %i", (axis, sign, code) => {
    const p = connect();
    p.axes[axis] = 0.9 * sign;
    tick();
    p.axes[axis] = 0;
    tick();
    expect(sent).toEqual([`down ${code}`, `up ${code}`]);
  });

  it("a stick between the two marks neither presses nor releases", () => {
    const p = connect();
    p.axes[0] = 0.4;
    tick();
    expect(sent).toEqual([]);
    p.axes[0] = 0.6;
    tick();
    p.axes[0] = 0.4;
    tick();
    expect(sent).toEqual(["down 213"]);
    p.axes[0] = 0.2;
    tick();
    expect(sent).toEqual(["down 213", "up 213"]);
  });

  it("a held direction repeats after a pause; a held face button does not", () => {
    const p = connect();
    p.buttons[13]!.pressed = true;
    p.buttons[0]!.pressed = true;
    tick();
    tick(400);
    expect(sent).toEqual(["down 195", "down 204"]);
    tick(100);
    tick(150);
    expect(sent.filter((s) => s === "down 204").length).toBe(3);
    expect(sent.filter((s) => s === "down 195").length).toBe(1);
  });

  it("pads without the standard layout are not read", () => {
    const p = connect();
    (p as { mapping: string }).mapping = "";
    p.buttons[0]!.pressed = true;
    tick();
    expect(sent).toEqual([]);
  });
});
