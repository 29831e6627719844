import { describe, expect, it } from "vitest";
import { nearestTextSize } from "./SettingsScreen";

describe("the touch appearance page's text size", () => {
  it.each([
    [17, 16],
    [15, 14],
    [19, 18],
    [12, 14],
    [30, 20],
    [18, 18],
  ])("a stored size of %i shows as %i", (stored, shown) => expect(nearestTextSize(stored)).toBe(shown));
});
