import { describe, expect, it } from "vitest";
import { formatBytes, validateEntryName } from "./entryNames";

describe("entry names", () => {
  it.each([
    ["", "Name cannot be empty"],
    [" a", "Name cannot start or end with spaces"],
    [".git", "Name cannot start with a period"],
    ["end.", "Name cannot end with a period"],
    ["x".repeat(201), "Name cannot exceed 200 characters"],
    ["a:b", 'Name cannot contain \\ / : * ? " < > |'],
    ["CON.txt", "'CON.txt' is a reserved Windows filename"],
    ["com1", "'com1' is a reserved Windows filename"],
    ["LPT¹", "'LPT¹' is a reserved Windows filename"],
    ["CONIN$.md", "'CONIN$.md' is a reserved Windows filename"],
  ])("refuses %j", (name, error) => expect(validateEntryName(name)).toEqual({ valid: false, error }));

  it.each(["CONSOLE", "😀".repeat(100), "Plan.md"])("accepts %j", (name) => expect(validateEntryName(name).valid).toBe(true));

  it.each([
    [0, "0 B"],
    [1536, "1.5 KB"],
    [1048576, "1 MB"],
  ])("formats %i bytes as %s", (bytes, text) => expect(formatBytes(bytes, "en")).toBe(text));
});
