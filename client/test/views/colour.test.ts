import { describe, expect, it } from "vitest";
import { darken, lighten, parseHex } from "../../src/views/colour";

describe("scheme colour arithmetic", () => {
  it.each([
    // colour, factor, expected
    ["#8ec363", 0.2, "#aaea77"], // the default bar's top border
    ["#8ec363", 0.4, "#c7ff8b"], // green channel clamps at 255
    ["#abc", 0.5, "#ffffff"], // three digits expand first, every channel clamps
    ["#123", 0.5, "#1a334d"], // 17 → 25.5 rounds up to 26
    ["#ABCDEF", 0, "#abcdef"],
    ["#000000", 0.9, "#000000"],
  ])("lighten(%s, %s) = %s", (colour, f, expected) => {
    expect(lighten(colour, f)).toBe(expected);
  });

  it.each([
    ["#95bae7", 0.4, "#59708b"],
    ["#fa0", 0.5, "#805500"],
    ["#ffffff", 1.5, "#000000"], // never below 0
  ])("darken(%s, %s) = %s", (colour, f, expected) => {
    expect(darken(colour, f)).toBe(expected);
  });

  it("leaves what is not a hex colour alone", () => {
    expect(parseHex("rgb(1,2,3)")).toBeNull();
    expect(lighten("accent", 0.2)).toBe("accent");
  });
});
