// Animations on or off. Every wait that exists only to let a transition
// finish goes through here, so it becomes 0 ms while animations are off.

const NO_ANIMATIONS_ID = "noAnimations";
const NO_ANIMATIONS_RULE = "* { transition:none!important; animation:none!important; }";

let animationsOn = true;

export const animationsEnabled = (): boolean => animationsOn;

/** The wait to use for a transition of `ms`: 0 while animations are off. */
export const transitionWait = (ms: number): number => (animationsOn ? ms : 0);

/** Resolves after the transition time (at once, in the same task, while animations are off). */
export function afterTransition(ms: number): Promise<void> {
  const wait = transitionWait(ms);
  return wait === 0 ? Promise.resolve() : new Promise((done) => setTimeout(done, wait));
}

/** Adds or removes the style element that switches every transition off. */
export function suspendTransitions(suspend: boolean): void {
  const present = document.getElementById(NO_ANIMATIONS_ID);
  if (suspend && !present) {
    const style = document.createElement("style");
    style.id = NO_ANIMATIONS_ID;
    style.textContent = NO_ANIMATIONS_RULE;
    document.head.appendChild(style);
  } else if (!suspend && present) {
    present.remove();
  }
}

export function setAnimations(on: boolean): void {
  animationsOn = on;
  suspendTransitions(!on);
}
