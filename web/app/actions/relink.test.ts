import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { IndexEntry } from "../core/records";
import { setTransport } from "../shell";
import { useInterfaceStore } from "../stores/interfaceStore";
import { fakeCore } from "../testing/fakeCore";
import { relinkAfterRename } from "./relink";
import { buildLinkResolver } from "../model/resolver";

function entry(rel: string, links: [string, "wiki" | "md"][] = []): IndexEntry {
  return {
    rel,
    title: (rel.split("/").pop() ?? rel).replace(/\.md$/, ""),
    tags: [],
    aliases: [],
    links: links.map(([target, kind]) => ({ target, kind })),
    headings: [],
    tasksDone: 0,
    tasksTotal: 0,
    words: 0,
    blank: false,
    updatedMs: 0,
    size: 0,
  };
}

const snapshot = (notes: IndexEntry[]) => ({ notes, resolver: buildLinkResolver(notes) });

beforeEach(() => useInterfaceStore.getState().reset());
afterEach(() => setTransport(null));

describe("resolving", () => {
  it("prefers the same folder, then fewer segments, then locale order; paths are endings, never titles", () => {
    const r = buildLinkResolver([entry("x/Plans.md"), entry("a/b/Plans.md"), entry("c/Plans.md"), entry("Other.md")]);
    expect(r.resolve("Plans", "a/b/Note.md")).toBe("a/b/Plans.md");
    expect(r.resolve("plans", "Top.md")).toBe("c/Plans.md");
    expect(r.resolve("b/plans", null)).toBe("a/b/Plans.md");
    expect(r.resolve("other/x", null)).toBeNull();
    expect(r.resolve("Plans.md", "x/y.md", "md")).toBe("x/Plans.md");
  });
});

describe("relinking after a rename", () => {
  it("rewrites wiki links, headings, aliases and embeds, and leaves code alone", async () => {
    const text = [
      "See [[Ideas]], [[Ideas#Goals|my goals]] and ![[Ideas]].",
      "`[[Ideas]]` stays",
      "```",
      "[[Ideas]]",
      "```",
      "",
    ].join("\n");
    const core = fakeCore({ "Plans.md": "", "Log.md": text });
    const before = snapshot([entry("Ideas.md"), entry("Log.md", [["Ideas", "wiki"]])]);
    const onWritten = vi.fn();
    expect(await relinkAfterRename({ before, rel: "Ideas.md", nextRel: "Plans.md", onWritten })).toBe(1);
    expect(core.files.get("Log.md")).toBe(text.replace("See [[Ideas]], [[Ideas#Goals|my goals]] and ![[Ideas]].", "See [[Plans]], [[Plans#Goals|my goals]] and ![[Plans]]."));
    expect(onWritten).toHaveBeenCalledWith(["Log.md"]);
    expect(useInterfaceStore.getState().toasts.at(-1)?.title).toBe("Updated 3 links in 1 note");
  });

  it("uses the path when the bare new stem would mean another note", async () => {
    const core = fakeCore({ "Log.md": "[[Ideas]]", "b/Plans.md": "", "Plans.md": "" });
    const before = snapshot([entry("a/Ideas.md"), entry("Plans.md"), entry("Log.md", [["Ideas", "wiki"]])]);
    await relinkAfterRename({ before, rel: "a/Ideas.md", nextRel: "b/Plans.md", onWritten: () => undefined });
    expect(core.files.get("Log.md")).toBe("[[b/Plans]]");
  });

  it("rewrites a relative Markdown link when its target moves into a folder", async () => {
    const core = fakeCore({ "Log.md": "[see](Ideas.md) and [web](https://x.y/Ideas.md)", "sub/Ideas.md": "" });
    const before = snapshot([entry("Ideas.md"), entry("Log.md", [["Ideas.md", "md"]])]);
    await relinkAfterRename({ before, rel: "Ideas.md", nextRel: "sub/Ideas.md", onWritten: () => undefined });
    expect(core.files.get("Log.md")).toBe("[see](sub/Ideas.md) and [web](https://x.y/Ideas.md)");
  });

  it("undo restores the untouched notes and leaves one changed since", async () => {
    const core = fakeCore({ "A.md": "[[Ideas]]", "B.md": "[[Ideas]]", "Plans.md": "" });
    const before = snapshot([entry("Ideas.md"), entry("A.md", [["Ideas", "wiki"]]), entry("B.md", [["Ideas", "wiki"]])]);
    const onWritten = vi.fn();
    await relinkAfterRename({ before, rel: "Ideas.md", nextRel: "Plans.md", onWritten });
    const undo = useInterfaceStore.getState().toasts.at(-1)?.action;
    core.files.set("B.md", "[[Plans]] edited since");
    undo?.onClick();
    await vi.waitFor(() => expect(useInterfaceStore.getState().toasts.at(-1)?.title).toBe("Some notes were left as they are"));
    expect(core.files.get("A.md")).toBe("[[Ideas]]");
    expect(core.files.get("B.md")).toBe("[[Plans]] edited since");
  });
});
