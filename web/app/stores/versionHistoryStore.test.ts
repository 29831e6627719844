import { afterEach, describe, expect, it, vi } from "vitest";
import { commands } from "../core/commands";
import { rememberDiskText, useVersionHistoryStore } from "./versionHistoryStore";

afterEach(() => vi.restoreAllMocks());

function recordPushes() {
  const calls: [string, string, boolean][] = [];
  vi.spyOn(commands, "historyPush").mockImplementation(async (rel, content, seal = false) => {
    calls.push([rel, content, seal]);
    await new Promise((resolve) => setTimeout(resolve, 5));
    return null;
  });
  return calls;
}

describe("snapshots of a note's saves", () => {
  it("keep the text read from the disk, sealed, before the first save's own", async () => {
    const calls = recordPushes();
    const push = useVersionHistoryStore.getState().pushHistory;
    rememberDiskText("a.md", "as it was\n");
    await Promise.all([push("a.md", "edit one\n"), push("a.md", "edit two\n")]);
    expect(calls).toEqual([
      ["a.md", "as it was\n", true],
      ["a.md", "edit one\n", false],
      ["a.md", "edit two\n", false],
    ]);
  });

  it("add nothing for a note read empty or saved unchanged", async () => {
    const calls = recordPushes();
    const push = useVersionHistoryStore.getState().pushHistory;
    rememberDiskText("new.md", "");
    rememberDiskText("same.md", "same\n");
    await push("new.md", "first words\n");
    await push("same.md", "same\n");
    expect(calls).toEqual([
      ["new.md", "first words\n", false],
      ["same.md", "same\n", false],
    ]);
  });
});
