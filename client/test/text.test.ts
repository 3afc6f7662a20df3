import { describe, expect, it, vi } from "vitest";
import { cutText, cutToCodePoints, graphemeCount } from "../src/runtime/text";

describe("characters as the reader sees them", () => {
  it.each([
    // Combining marks stay on their letter.
    ["Cafe\u0301 Me\u0301xico", 4, "Cafe\u0301…"],
    ["a\u0308\u0323bc", 1, "a\u0308\u0323…"],
    // Emoji: a ZWJ family, a flag, a skin tone, a keycap.
    ["👩‍👩‍👧‍👦 Family Radio", 1, "👩‍👩‍👧‍👦…"],
    ["🇧🇷🇵🇹🇦🇴", 2, "🇧🇷🇵🇹…"],
    ["👋🏽👋🏽👋🏽", 2, "👋🏽👋🏽…"],
    ["1️⃣2️⃣3️⃣", 1, "1️⃣…"],
    // Thai: vowels and tone marks above and below stay on their consonant.
    ["กำลังเล่น", 2, "กำลั…"],
    ["เพลงดี", 3, "เพล…"],
    // Devanagari: a vowel sign stays on its consonant, a conjunct stays whole.
    ["नमस्ते दुनिया", 3, "नमस्ते…"],
    ["हिन्दी रेडियो", 2, "हिन्दी…"],
    // Nothing to cut.
    ["東京ラジオ", 5, "東京ラジオ"],
    ["", 3, ""],
  ])("%j cut to %i characters: %j", (text, limit, cut) => {
    expect(cutText(text, limit)).toBe(cut);
  });

  it("counts characters, not code units or code points", () => {
    expect(graphemeCount("👩‍👩‍👧‍👦")).toBe(1);
    expect(graphemeCount("e\u0301")).toBe(1);
    expect(graphemeCount("กำลังเล่น")).toBe(6);
    expect(graphemeCount("नमस्ते")).toBe(3);
  });

  it("a limit in code points keeps whole characters only", () => {
    // 99 letters and an accented one written with its combining mark: 101 code points.
    const name = `${"a".repeat(99)}e\u0301`;
    expect(cutToCodePoints(name, 100)).toBe("a".repeat(99));
    expect(cutToCodePoints(name, 101)).toBe(name);
    // A family emoji is seven code points.
    expect(cutToCodePoints("ab👩‍👩‍👧‍👦", 8)).toBe("ab");
    expect(cutToCodePoints("ab👩‍👩‍👧‍👦", 9)).toBe("ab👩‍👩‍👧‍👦");
  });
});

describe("an engine whose Unicode predates conjunct clusters", () => {
  it("still keeps a Devanagari conjunct whole", async () => {
    // Such an engine breaks after the virama: "स्" and "ते" are two clusters there.
    const Segmenter = Intl.Segmenter;
    class OldSegmenter {
      private readonly inner = new Segmenter(undefined, { granularity: "grapheme" });
      *segment(text: string) {
        for (const { segment } of this.inner.segment(text)) {
          const parts = segment.split(/(?<=\u094D)/u);
          for (const part of parts) yield { segment: part };
        }
      }
    }
    vi.stubGlobal("Intl", { ...Intl, Segmenter: OldSegmenter });
    vi.resetModules();
    try {
      const old = await import("../src/runtime/text");
      expect(old.graphemes("नमस्ते")).toEqual(["न", "म", "स्ते"]);
      expect(old.cutText("हिन्दी रेडियो", 2)).toBe("हिन्दी…");
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
