// Sound effects as sox synth recipes: each entry is a list of parts played
// one after another. Short, quiet and soft-edged so they never startle.
export const SOUNDS = {
  // A soft thump for button presses.
  punch: [["synth", "0.14", "sine", "160-55", "fade", "q", "0.002", "0.14", "0.11", "gain", "-4"]],
  // Two falling tones: something could not be reached.
  noconnection: [
    ["synth", "0.16", "sine", "660", "fade", "h", "0.01", "0.16", "0.06", "gain", "-9"],
    ["synth", "0.34", "sine", "440", "fade", "h", "0.01", "0.34", "0.2", "gain", "-9"],
  ],
  // A light rising chime for a new notice.
  newnotification: [
    ["synth", "0.12", "pluck", "880", "fade", "q", "0.005", "0.12", "0.04", "gain", "-8"],
    ["synth", "0.45", "pluck", "1320", "fade", "q", "0.005", "0.45", "0.3", "gain", "-8"],
  ],
  // The alarm's own sound, for when its station does not play: a three-note
  // chime and a rest, looped by the page. Clear but not harsh.
  alarm: [
    ["synth", "0.22", "sine", "660", "fade", "h", "0.01", "0.22", "0.08", "gain", "-6"],
    ["synth", "0.22", "sine", "880", "fade", "h", "0.01", "0.22", "0.08", "gain", "-6"],
    ["synth", "0.5", "sine", "1100", "fade", "h", "0.01", "0.5", "0.3", "gain", "-6"],
    ["trim", "0", "0.8"],
  ],
  // Silence, for unlocking the media element without a sound.
  blank: [["trim", "0", "0.5"]],
};
