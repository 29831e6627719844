import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { setTransport } from "../shell";
import { testTransport } from "../shell/testTransport";
import { useIndexStore } from "./indexStore";
import { registerNavigationDeps, useNavigationStore } from "./navigationStore";

const note = (rel: string, extra: object = {}) => ({
  rel,
  title: rel,
  tags: ["t"],
  links: [],
  headings: [],
  tasksDone: 0,
  tasksTotal: 0,
  words: 1,
  updatedMs: 0,
  size: 0,
  ...extra,
});

beforeEach(() => useIndexStore.getState().reset());
afterEach(() => setTransport(null));

it("applies deltas, keeping the resolver and tags when only a word count changed", async () => {
  const answers = [
    { version: 1, full: true, changed: [note("b.md"), note("a.md")], removed: [], capped: false },
    { version: 2, full: false, changed: [note("a.md", { words: 9 })], removed: [], capped: false },
    { version: 3, full: false, changed: [note("c.md")], removed: ["b.md"], capped: false },
  ];
  setTransport(testTransport((cmd) => (cmd === "index_delta" ? answers.shift() : null)));
  const store = useIndexStore;
  await store.getState().refresh();
  const { resolver, tags } = store.getState();
  await store.getState().refresh();
  expect(store.getState().resolver).toBe(resolver);
  expect(store.getState().tags).toBe(tags);
  expect(store.getState().notesMap.get("a.md")?.words).toBe(9);
  await store.getState().refresh();
  expect(store.getState().notes.map((n) => n.rel)).toEqual(["a.md", "c.md"]);
  expect(store.getState().resolver).not.toBe(resolver);
  expect(store.getState().version).toBe(3);
});

it("runs exactly one more refresh for any number of requests during one in flight", async () => {
  let calls = 0;
  let release!: () => void;
  setTransport(
    testTransport(async (cmd) => {
      if (cmd !== "index_delta") return null;
      calls++;
      if (calls === 1) await new Promise<void>((resolve) => (release = resolve));
      return { version: calls, full: false, changed: [], removed: [], capped: false };
    }),
  );
  const first = useIndexStore.getState().refresh();
  await vi.waitFor(() => expect(calls).toBe(1));
  void useIndexStore.getState().refresh();
  void useIndexStore.getState().refresh();
  release();
  await first;
  await vi.waitFor(() => expect(calls).toBe(2));
  await new Promise((resolve) => setTimeout(resolve, 10));
  expect(calls).toBe(2);
});

it("navigation drops forward entries on a new visit and steps over notes gone from the index", async () => {
  const known = new Set(["a.md", "c.md"]);
  let active: string | null = null;
  registerNavigationDeps({
    exists: (rel) => known.has(rel),
    open: async (rel) => (active = rel),
    activeRel: () => active,
  });
  const nav = useNavigationStore;
  nav.getState().reset();
  for (const rel of ["a.md", "b.md", "b.md", "c.md"]) nav.getState().visit(rel);
  expect(nav.getState().entries).toEqual(["a.md", "b.md", "c.md"]);
  expect(await nav.getState().back()).toBe(true);
  expect(active).toBe("a.md");
  expect(await nav.getState().back()).toBe(false);
  nav.getState().visit("d.md");
  expect(nav.getState().entries).toEqual(["a.md", "d.md"]);
});
