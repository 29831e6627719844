import { afterEach, describe, expect, it, vi } from "vitest";
import { findCodeLanguage } from "./codeLanguages";
import { applyFormatToText } from "./formatCommands";
import { installEditorHost } from "./host";
import { resolveImageSource } from "./imageSource";
import { openLinkHref, openLinkTarget } from "./linkFollowing";
import { HighlightCache } from "./schema/codeHighlight";
import { isAllowedHref } from "./schema/link";
import { taskMetaFromText, taskTextEdits, type TextEdit } from "./taskLines";

describe("source-mode format commands", () => {
  it.each([
    ["bold", "a **b** c", 2, 7, "a b c", 2, 3],
    ["bold", "ab", 1, 1, "a****b", 3, 3],
    ["h1", "## T", 0, 0, "# T", 3, 3],
    ["h2", "## T", 0, 0, "T", 1, 1],
    ["heading", "T", 0, 0, "# T", 3, 3],
    ["heading", "# T", 0, 0, "## T", 4, 4],
    ["checklist", "- item", 0, 0, "- [ ] item", 10, 10],
    ["outdent", "   x", 3, 3, " x", 1, 1],
    ["wikilink", "ab", 0, 2, "[[ab]]", 6, 6],
  ] as const)("%s on %j", (cmd, text, s, e, value, start, end) => {
    expect(applyFormatToText(cmd, text, s, e)).toEqual({ value, start, end });
  });
});

describe("task lines", () => {
  const apply = (text: string, edits: TextEdit[]) => edits.reduce((t, e) => t.slice(0, e.from) + e.insert + t.slice(e.to), text);

  it.each([
    ["Call @2025-03-01T09:30 #work/a", { date: "2025-03-01", time: "09:30", tags: ["work/a"] }],
    ["Pay due:2025-04-02", { date: "2025-04-02", time: null, tags: [] }],
    ["Go 📅2025-05-03", { date: "2025-05-03", time: null, tags: [] }],
    ["Glued x@2025-05-03", { date: null, time: null, tags: [] }],
  ])("reads %j", (text, meta) => {
    expect(taskMetaFromText(text)).toEqual(meta);
  });

  it("replaces the due date, skips present tags and clears emoji dates", () => {
    expect(apply("Do it @2025-01-01", taskTextEdits("Do it @2025-01-01", { dueDate: "2025-02-02" }))).toBe("Do it @2025-02-02");
    expect(taskTextEdits("x #Work", { addTags: ["work"] })).toEqual([]);
    expect(apply("📅 2025-01-01 rest", taskTextEdits("📅 2025-01-01 rest", { clearDue: true }))).toBe(" rest");
  });
});

describe("links and sources", () => {
  afterEach(() => installEditorHost({}));

  it.each([
    ["javascript:alert(1)", false],
    ["java\tscript:alert(1)", false],
    ["jav\u0001ascript:x", false],
    ["", false],
    ["Notes/a.md", true],
    ["#frag", true],
    ["HTTPS://x.org", true],
    ["tel:123", true],
  ])("allows %j: %s", (href, ok) => {
    expect(isAllowedHref(href)).toBe(ok);
  });

  it("creates a missing path-like wiki target under the vault root and opens it when it exists", async () => {
    const calls: string[] = [];
    installEditorHost({
      folderEnsure: async (rel) => void calls.push(`folder ${rel}`),
      noteCreateExact: async (rel) => {
        calls.push(`create ${rel}`);
        if (calls.filter((c) => c.startsWith("create")).length > 1) throw { code: "already_exists", message: "exists" };
      },
      openNote: (rel) => void calls.push(`open ${rel}`),
      createNote: async (folder, name) => (calls.push(`note ${folder}|${name}`), `${folder}/${name}.md`),
    });
    await openLinkTarget("Projects/Q3 plan", "wiki", "Deep/Inside/Note.md");
    await openLinkTarget("Projects/Q3 plan", "wiki", "Deep/Inside/Note.md");
    await openLinkTarget("Loose", "wiki", "Deep/Inside/Note.md");
    expect(calls).toEqual([
      "folder Projects", "create Projects/Q3 plan.md", "open Projects/Q3 plan.md",
      "folder Projects", "create Projects/Q3 plan.md", "open Projects/Q3 plan.md",
      "note Deep/Inside|Loose",
    ]);
  });

  it("warns about a missing Markdown link and follows a heading fragment", async () => {
    const toast = vi.fn();
    const heading = vi.fn();
    installEditorHost({ toast, resolveLink: (t) => (t === "Here.md" ? "Here.md" : null), setPendingHeading: heading });
    expect(openLinkHref("Here.md#Two-Words", "A.md")).toBe(true);
    expect(openLinkHref("Gone.md", "A.md")).toBe(true);
    expect(openLinkHref("file:///etc/passwd", "A.md")).toBe(false);
    await Promise.resolve();
    expect(heading).toHaveBeenCalledWith("Here.md", "Two Words");
    expect(toast).toHaveBeenCalledWith("warning", "Linked note not found", "Gone.md");
  });

  it("resolves image paths inside the vault only", () => {
    const url = (p: string) => `asset://${p}`;
    expect(resolveImageSource("../img/a b.png", "/v", "Sub/Note.md", 0, url)).toMatchObject({ url: "asset:///v/img/a b.png", more: false });
    expect(resolveImageSource("img/a%20b.png", "/v/", "Sub/Note.md", 0, url)).toMatchObject({ url: "asset:///v/img/a b.png", more: true });
    expect(resolveImageSource("img/a b.png", "/v", "Sub/Note.md", 1, url)?.url).toBe("asset:///v/Sub/img/a b.png");
    expect(resolveImageSource("https://x/y.png", "/v", null, 0, url)?.kind).toBe("remote");
    expect(resolveImageSource("a.png", null, null, 0, url)).toBeNull();
  });

  it("looks code languages up by alias and evicts the oldest highlight", () => {
    expect(findCodeLanguage(" JS ")?.id).toBe("javascript");
    expect(findCodeLanguage("brainfunk")).toBeNull();
    const cache = new HighlightCache();
    for (let i = 0; i < 300; i++) cache.set(`k${i}`, []);
    cache.get("k0");
    cache.set("k300", []);
    expect(cache.has("k0")).toBe(true);
    expect(cache.has("k1")).toBe(false);
  });
});
