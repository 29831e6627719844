import { describe, expect, it } from "vitest";
import { formatVersionLabel, isNewerVersion } from "./appVersion";

describe("the version label", () => {
  it.each([
    ["0.24.0", "2026-10-17", "V 0.024.171026"],
    ["0.25.0", "2026-11-02", "V 0.025.021126"],
    ["0.24.0", null, "V 0.024 (dev)"],
    ["1", "2026-01-05", "V 0.000.050126"],
    ["1.2.0", "2026-01-05", "V 0.002.050126"],
    ["0.1234.0", undefined, "V 0.1234 (dev)"],
    ["0.x.0", "2026-10-17", "V 0.000.171026"],
    ["0.24.0", "17-10-2026", "V 0.024 (dev)"],
  ])("labels %s dated %s as %s", (version, date, label) => {
    expect(formatVersionLabel(version, date)).toBe(label);
  });
});

describe("the version order", () => {
  it.each([
    ["0.25.0", "0.24.0", true],
    ["0.24.0", "0.24.0", false],
    ["0.9.9", "0.24.0", false],
    ["1.0.0", "0.24.0", true],
    ["0.24.1", "0.24.0", true],
    ["0.24", "0.24.0", false],
    ["0.24.0.1", "0.24.0", false],
    ["0.24.x", "0.24.0", false],
    ["0.23.9", "0.24.0", false],
  ])("%s after %s: %s", (candidate, running, newer) => {
    expect(isNewerVersion(candidate, running)).toBe(newer);
  });
});
