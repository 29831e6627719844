import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { commands } from "../../app/core/commands";
import { useIndexStore } from "../../app/stores/indexStore";
import { clearMentionCache, useMentionsStore, type MentionHit } from "./mentionsStore";

const hit = (rel: string): MentionHit => ({ rel, title: rel, line: 1, count: 1, snippet: "Atlas", matchStart: 0, matchEnd: 5 });

describe("mention loads", () => {
  let pending: Array<{ rel: string; resolve: (hits: MentionHit[]) => void }>;
  beforeEach(() => {
    clearMentionCache();
    useIndexStore.setState({ version: 1 });
    pending = [];
    vi.spyOn(commands, "mentionsFind").mockImplementation(
      (rel: string) => new Promise<MentionHit[]>((resolve) => pending.push({ rel, resolve })),
    );
  });
  afterEach(() => vi.restoreAllMocks());

  const answerAll = async (hits: (rel: string) => MentionHit[]) => {
    for (const p of pending.splice(0)) p.resolve(hits(p.rel));
    await Promise.resolve();
  };

  it("sends nothing for a name too short to mention", async () => {
    await useMentionsStore.getState().load("Go.md");
    expect(pending).toEqual([]);
    expect(useMentionsStore.getState()).toMatchObject({ forRel: "Go.md", hits: [], loading: false });
  });

  it("applies only the newest answer, and serves a repeat from the cache until the index changes", async () => {
    const store = useMentionsStore.getState();
    const first = store.load("Atlas.md");
    const second = store.load("Atlas.md", { force: true });
    pending[1].resolve([hit("new.md")]);
    pending[0].resolve([hit("old.md")]);
    await Promise.all([first, second]);
    expect(useMentionsStore.getState().hits).toEqual([hit("new.md")]);

    await store.load("Atlas.md");
    expect(vi.mocked(commands.mentionsFind)).toHaveBeenCalledTimes(2);
    useIndexStore.setState({ version: 2 });
    void store.load("Atlas.md");
    expect(vi.mocked(commands.mentionsFind)).toHaveBeenCalledTimes(3);
  });

  it("keeps the twenty notes used last", async () => {
    const store = useMentionsStore.getState();
    for (let i = 0; i < 21; i++) {
      const load = store.load(`Note ${i}.md`);
      await answerAll(() => []);
      await load;
      if (i === 5) await store.load("Note 0.md"); // a hit makes the first note recent again
    }
    const calls = () => vi.mocked(commands.mentionsFind).mock.calls.length;
    const before = calls();
    await store.load("Note 0.md");
    expect(calls()).toBe(before);
    void store.load("Note 1.md");
    expect(calls()).toBe(before + 1);
  });
});
