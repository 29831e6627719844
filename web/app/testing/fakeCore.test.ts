import { afterEach, describe, expect, it } from "vitest";
import { invoke, setTransport } from "../shell";
import { fakeCore, hashOf } from "./fakeCore";

afterEach(() => setTransport(null));

describe("the fake core", () => {
  // The same values the core's own tests hold (`printf` into `sha256sum`).
  it.each([
    ["", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"],
    ["hello", "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"],
    ["\uFEFFhello", "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"],
    ["\uFEFF\uFEFFhello", "7489ebbcc2a00056ddaaaac190bce473e5c03696ea1bd8ed83cf59a174283862"],
    ["hello\uFEFF", "459e1247f62ffaacc0147c68d70446556bd9a18da4446599419f51a318454004"],
  ])("hashes %j as the core does", async (text, hash) => {
    expect(hashOf(text)).toBe(hash);
    fakeCore({ "a.md": text });
    await expect(invoke("note_read", { rel: "a.md" })).resolves.toMatchObject({ hash, bom: text.startsWith("\uFEFF") });
  });

  it("answers a write with its UTF-8 byte count", async () => {
    fakeCore({ "a.md": "x" });
    await expect(invoke("note_write_atomic", { rel: "a.md", contents: "Café", baseHash: null })).resolves.toMatchObject({ bytes: 5 });
  });

  it("refuses a command it does not model and names it", async () => {
    const core = fakeCore();
    await expect(invoke("trash_empty", {})).rejects.toMatchObject({ code: "not_configured" });
    expect(core.unmodelled).toEqual(["trash_empty"]);
    core.unmodelled.length = 0; // seen here, so the end-of-test check passes
  });
});
