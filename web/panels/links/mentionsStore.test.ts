import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppError } from "../../app/core/appError";
import { commands } from "../../app/core/commands";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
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

describe("linking a mention", () => {
  const atlas = { rel: "Atlas.md", title: "Project Atlas", aliases: [], links: [] };
  const ideas = { rel: "Ideas.md", title: "Ideas", aliases: [], links: [] };
  let writes: Array<{ rel: string; text: string; base: string | null }>;
  let writeFails: unknown;
  beforeEach(async () => {
    clearMentionCache();
    const { buildLinkResolver } = await import("../../app/model/resolver");
    useIndexStore.setState({
      version: 3,
      notesMap: new Map([atlas, ideas].map((n) => [n.rel, n as never])),
      resolver: buildLinkResolver([atlas, ideas]),
      scheduleRefresh: () => undefined,
    });
    useMentionsStore.setState({ forRel: "Atlas.md", hits: [hit("Ideas.md")], loading: false });
    useInterfaceStore.setState({ toasts: [] });
    writes = [];
    writeFails = null;
    vi.spyOn(commands, "mentionsFind").mockResolvedValue([]);
    vi.spyOn(commands, "noteWriteAtomic").mockImplementation(async (rel: string, text: string, base: string | null = null) => {
      if (writeFails) throw writeFails;
      writes.push({ rel, text, base });
      return { rel, bytes: text.length, savedAt: "", hash: "h2" };
    });
  });
  afterEach(() => vi.restoreAllMocks());

  const readAs = (raw: string, bom = false) => vi.spyOn(commands, "noteRead").mockResolvedValue({ rel: "Ideas.md", raw, hash: "h1", bom });
  const toast = () => useInterfaceStore.getState().toasts.at(-1);

  it("rewrites the first mention against the hash it read, keeps the byte-order mark, and undoes against its own write", async () => {
    readAs("About project atlas.\n", true);
    expect(await useMentionsStore.getState().link(hit("Ideas.md"))).toBe(true);
    expect(writes).toEqual([{ rel: "Ideas.md", text: "\uFEFFAbout [[Atlas|project atlas]].\n", base: "h1" }]);
    expect(useMentionsStore.getState().hits).toEqual([]);
    expect(toast()).toMatchObject({ title: "Linked “Project Atlas” in Ideas.md", variant: "success", durationMs: 7000 });
    toast()?.action?.onClick();
    await vi.waitFor(() => expect(writes[1]).toEqual({ rel: "Ideas.md", text: "\uFEFFAbout project atlas.\n", base: "h2" }));
  });

  it.each([
    ["a text without the mention", () => readAs("Nothing here.\n"), null, "Could not turn that mention into a link", "warning"],
    ["a note changed on disk", () => readAs("project atlas"), new AppError("modified", "changed"), "That note changed while linking — try again", "danger"],
    ["a failed write", () => readAs("project atlas"), new AppError("io_error", "disk full"), "Could not add the link", "danger"],
  ])("%s writes nothing and says so", async (_case, read, failure, title, variant) => {
    read();
    writeFails = failure;
    expect(await useMentionsStore.getState().link(hit("Ideas.md"))).toBe(false);
    expect(writes).toEqual([]);
    expect(toast()).toMatchObject({ title, variant });
  });
});
