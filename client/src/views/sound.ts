// Short sound effects (notices, the dashboard's logo game).

/** Plays a short sound once, on a detached element removed when it ends. */
export function playSoundEffect(file: string, volume: number): void {
  const sound = new Audio();
  sound.volume = volume;
  sound.addEventListener("canplaythrough", () => void sound.play().catch(() => {}), { once: true });
  sound.addEventListener("ended", () => sound.remove(), { once: true });
  sound.src = file;
}
