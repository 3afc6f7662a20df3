// Gamepads: the web view reports them through navigator.getGamepads(), never
// as key codes. This mapper reads the standard layout and sends the key codes
// the rest of the client knows (195 to 218) as key presses and releases to
// the focused element. It reads the pads only while one is connected and the
// window has focus; otherwise no timer runs.
import { enterKeyboardMode } from "./input";

/** The members of a Gamepad the mapper reads. */
export interface PadState {
  readonly connected: boolean;
  readonly mapping: string;
  readonly buttons: readonly { readonly pressed: boolean; readonly value?: number }[];
  readonly axes: readonly number[];
}

/** Standard-layout button index → key code. */
export const BUTTON_CODES: readonly (number | undefined)[] = [
  195, // 0 bottom face button: accept
  196, // 1 right face button: back
  197, // 2 left face button: context action
  198, // 3 top face button: now playing
  200, // 4 left shoulder: back in history
  199, // 5 right shoulder: forward in history
  201, // 6 left trigger
  202, // 7 right trigger
  208, // 8 view / select
  207, // 9 menu / start
  209, // 10 left stick press: play or pause
  210, // 11 right stick press: volume
  203, // 12 pad up
  204, // 13 pad down
  205, // 14 pad left
  206, // 15 pad right
];

/** Stick directions: axis index, sign, key code. */
export const STICK_CODES: readonly (readonly [number, -1 | 1, number])[] = [
  [1, -1, 211], // left stick up
  [1, 1, 212], // left stick down
  [0, 1, 213], // left stick right
  [0, -1, 214], // left stick left
  [3, -1, 215], // right stick up
  [3, 1, 216], // right stick down
  [2, 1, 217], // right stick right
  [2, -1, 218], // right stick left
];

/** A stick counts as pushed beyond this and as released below the lower mark, so it does not flicker. */
const PUSH = 0.5;
const RELEASE = 0.3;

/** Codes that repeat while held: the directions. */
const REPEATING = new Set([203, 204, 205, 206, 211, 212, 213, 214]);
const REPEAT_AFTER_MS = 450;
const REPEAT_EVERY_MS = 150;
export const POLL_MS = 50;

/** The codes held on one pad, from its current state and what was held before (for the stick's two marks). */
export function heldCodes(pad: PadState, before: ReadonlySet<number>): Set<number> {
  const held = new Set<number>();
  pad.buttons.forEach((button, index) => {
    const code = BUTTON_CODES[index];
    if (code !== undefined && (button.pressed || (button.value ?? 0) > PUSH)) held.add(code);
  });
  for (const [axis, sign, code] of STICK_CODES) {
    const value = (pad.axes[axis] ?? 0) * sign;
    if (value > PUSH || (before.has(code) && value > RELEASE)) held.add(code);
  }
  return held;
}

export interface GamepadHost {
  getGamepads(): readonly (PadState | null)[];
  hasFocus(): boolean;
  /** Where "gamepadconnected", "gamepaddisconnected", "focus" and "blur" arrive. */
  events: Pick<EventTarget, "addEventListener">;
  /** A key press (down) or release of `code`. */
  emit(code: number, down: boolean): void;
  now(): number;
}

export class GamepadMapper {
  private timer: ReturnType<typeof setInterval> | undefined;
  private held = new Map<number, Set<number>>();
  /** When each held repeating code last fired. */
  private repeatAt = new Map<string, number>();

  constructor(private readonly host: GamepadHost) {}

  attach(): void {
    const update = () => this.update();
    for (const type of ["gamepadconnected", "gamepaddisconnected", "focus", "blur"]) this.host.events.addEventListener(type, update);
    this.update();
  }

  get polling(): boolean {
    return this.timer !== undefined;
  }

  private anyConnected(): boolean {
    return this.host.getGamepads().some((pad) => pad?.connected === true);
  }

  /** Polls exactly while a pad is connected and the window has focus; releases what was held otherwise. */
  update(): void {
    const wanted = this.host.hasFocus() && this.anyConnected();
    if (wanted && this.timer === undefined) this.timer = setInterval(() => this.poll(), POLL_MS);
    if (!wanted && this.timer !== undefined) {
      clearInterval(this.timer);
      this.timer = undefined;
      this.releaseAll();
    }
  }

  private releaseAll(): void {
    for (const codes of this.held.values()) for (const code of codes) this.host.emit(code, false);
    this.held.clear();
    this.repeatAt.clear();
  }

  poll(): void {
    const pads = this.host.getGamepads();
    const now = this.host.now();
    const seen = new Set<number>();
    pads.forEach((pad, index) => {
      if (!pad?.connected || pad.mapping !== "standard") return;
      seen.add(index);
      const before = this.held.get(index) ?? new Set<number>();
      const after = heldCodes(pad, before);
      for (const code of before) {
        if (!after.has(code)) {
          this.host.emit(code, false);
          this.repeatAt.delete(`${index}:${code}`);
        }
      }
      for (const code of after) {
        const key = `${index}:${code}`;
        if (!before.has(code)) {
          this.host.emit(code, true);
          if (REPEATING.has(code)) this.repeatAt.set(key, now + REPEAT_AFTER_MS);
        } else if (REPEATING.has(code) && now >= (this.repeatAt.get(key) ?? Infinity)) {
          this.host.emit(code, true);
          this.repeatAt.set(key, now + REPEAT_EVERY_MS);
        }
      }
      this.held.set(index, after);
    });
    for (const index of [...this.held.keys()]) {
      if (seen.has(index)) continue;
      for (const code of this.held.get(index)!) this.host.emit(code, false);
      this.held.delete(index);
    }
    if (!pads.some((pad) => pad?.connected)) this.update();
  }

  detach(): void {
    clearInterval(this.timer);
    this.timer = undefined;
    this.held.clear();
  }
}

/** Sends a code as the key events a keyboard would make, to the focused element. */
export function emitKey(code: number, down: boolean): void {
  const target = document.activeElement ?? document.body;
  const event = new KeyboardEvent(down ? "keydown" : "keyup", { bubbles: true, cancelable: true });
  Object.defineProperty(event, "keyCode", { value: code });
  Object.defineProperty(event, "which", { value: code });
  target.dispatchEvent(event);
}

let mapper: GamepadMapper | null = null;

/** Starts the mapper on the page's own gamepads, once. */
export function attachGamepads(): void {
  if (mapper || typeof navigator.getGamepads !== "function") return;
  mapper = new GamepadMapper({
    getGamepads: () => navigator.getGamepads() as readonly (PadState | null)[],
    hasFocus: () => document.hasFocus(),
    events: window,
    // A pad moves focus like the arrow keys: its first press starts keyboard-navigation mode.
    emit: (code, down) => {
      if (down) enterKeyboardMode();
      emitKey(code, down);
    },
    now: () => performance.now(),
  });
  mapper.attach();
}
