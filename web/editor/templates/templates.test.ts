import { Editor } from "@tiptap/core";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { documentToMarkdown } from "../documentToMarkdown";
import { markdownToDocument } from "../markdownToDocument";
import { editorExtensions } from "../schema/extensions";
import { setEditorLanguageSource, type EditorLanguage } from "../strings";
import { builtInTemplatesEn, templateCategories, type Template } from "./builtIns";
import { builtInTemplatesId } from "./builtIns.id";
import {
  applyTemplatePlaceholders,
  deleteTemplate,
  fnv1a,
  kTemplatesStorageKey,
  listTemplates,
  mergeTemplates,
  resetTemplates,
  saveTemplates,
} from "./templates";

let language: EditorLanguage = "en";
beforeEach(() => {
  localStorage.clear();
  language = "en";
  setEditorLanguageSource(() => language);
});
afterEach(() => setEditorLanguageSource(() => "en"));

const stored = () => JSON.parse(localStorage.getItem(kTemplatesStorageKey) ?? "null");
const store = (value: unknown) => localStorage.setItem(kTemplatesStorageKey, JSON.stringify(value));
const meeting = builtInTemplatesEn[0];
const custom: Template = { id: "custom-1", name: "Mine", description: "", icon: "📝", category: "work", content: "# {{title}}\n" };

describe("built-in templates", () => {
  const bodies = [
    ...builtInTemplatesEn.map((x) => [`${x.id} (en)`, x.content] as const),
    ...Object.entries(builtInTemplatesId).map(([id, x]) => [`${id} (id)`, x.content] as const),
  ];

  it("are 34 in five categories, each with Indonesian texts and the same icon", () => {
    expect(builtInTemplatesEn).toHaveLength(34);
    expect(new Set(builtInTemplatesEn.map((x) => x.category))).toEqual(new Set(templateCategories));
    for (const x of builtInTemplatesEn) {
      const id = builtInTemplatesId[x.id];
      expect(id, x.id).toBeDefined();
      expect(id.content.startsWith(`---\nicon: ${x.icon}\n---\n\n# `), x.id).toBe(true);
      expect(x.content.startsWith(`---\nicon: ${x.icon}\n---\n\n# `), x.id).toBe(true);
    }
    expect(Object.keys(builtInTemplatesId)).toHaveLength(34);
  });

  // Written back through the editor with every block rewritten, each body is its own text: an
  // unchanged template never shows as an edit, and an edited one keeps the rest as it was.
  it.each(bodies)("%s round-trips byte for byte through the editor", (_name, content) => {
    const parsed = markdownToDocument(content, editorExtensions);
    const editor = new Editor({ extensions: editorExtensions, content: parsed.doc });
    try {
      const json = editor.getJSON();
      expect(documentToMarkdown(json, { source: null, frontmatterBlock: parsed.frontmatterBlock })).toBe(content);
      expect(documentToMarkdown(json, parsed)).toBe(content);
    } finally {
      editor.destroy();
    }
  });
});

describe("placeholders", () => {
  it("fills every occurrence, takes the texts literally and drops a final .md in any case", () => {
    const out = applyTemplatePlaceholders("{{title}} / {{title}} on {{date}}", "Plan $& $1.MD", { date: new Date(2024, 0, 5) });
    expect(out).toBe("Plan $& $1 / Plan $& $1 on 2024-01-05");
  });

  it("uses New Note without a title, a given date key as it is, and the time in two-digit fields", () => {
    vi.useFakeTimers({ now: new Date(2024, 5, 1, 7, 3) });
    try {
      expect(applyTemplatePlaceholders("{{title}}|{{date}}|{{time}}", "", { date: "2023-12-31" })).toBe("New Note|2023-12-31|07:03");
      language = "id";
      expect(applyTemplatePlaceholders("{{time}}", "x")).toBe("07.03");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("the stored collection", () => {
  it("without anything stored lists the built-ins and stores nothing", () => {
    expect(listTemplates().map((x) => x.id)).toEqual(builtInTemplatesEn.map((x) => x.id));
    expect(stored()).toBeNull();
  });

  it("rewrites a format-1 array as version 2 on the first read, built-ins first", () => {
    store([custom, { id: "broken", name: 3 }, { ...meeting }]);
    const list = listTemplates();
    expect(list.map((x) => x.id)).toEqual([...builtInTemplatesEn.map((x) => x.id), "custom-1"]);
    expect(stored()).toMatchObject({ version: 2, hidden: [] });
    expect(stored().templates.map((x: Template) => x.id)).toEqual(list.map((x) => x.id));
  });

  it("falls back to the built-ins on an unreadable value and leaves it alone", () => {
    localStorage.setItem(kTemplatesStorageKey, "{not json");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(listTemplates()).toHaveLength(34);
    expect(warn).toHaveBeenCalledWith("Failed to load templates from localStorage, falling back to defaults:", expect.anything());
    expect(localStorage.getItem(kTemplatesStorageKey)).toBe("{not json");
  });

  it("hides a deleted built-in until the defaults are restored", () => {
    deleteTemplate("meeting-notes");
    expect(listTemplates().some((x) => x.id === "meeting-notes")).toBe(false);
    expect(listTemplates()).toHaveLength(33);
    resetTemplates();
    expect(listTemplates()[0].id).toBe("meeting-notes");
  });

  it("keeps a changed built-in and upgrades a copy of an older built-in text", () => {
    const changed = { ...meeting, content: meeting.content.replace("Purpose", "Purposes") };
    const old = { ...builtInTemplatesEn[1], content: "# old text\n" };
    const merged = mergeTemplates([changed, old], null, { "one-on-one": [fnv1a("# old text\n")] });
    expect(merged[0].content).toBe(changed.content);
    expect(merged[1].content).toBe(builtInTemplatesEn[1].content);
  });

  it("digests UTF-16 code units with FNV-1a", () => {
    expect([fnv1a(""), fnv1a("a"), fnv1a("foobar")]).toEqual(["811c9dc5", "e40c292c", "bf9cf968"]);
  });

  it("shows unchanged built-ins in Indonesian and the user's changed text as written", () => {
    store({ version: 2, templates: [{ ...meeting, name: "My meetings", content: "# mine\n" }], hidden: [] });
    language = "id";
    const list = listTemplates();
    expect(list[0]).toMatchObject({ id: "meeting-notes", name: "My meetings", content: "# mine\n" });
    expect(list[1]).toMatchObject({ id: "one-on-one", name: "Catatan 1:1", content: builtInTemplatesId["one-on-one"].content });
  });

  it("stores an unchanged built-in saved in Indonesian with the English texts", () => {
    language = "id";
    saveTemplates([...listTemplates(), custom]);
    const saved: Template[] = stored().templates;
    expect(saved[0]).toMatchObject({ name: meeting.name, description: meeting.description, content: meeting.content });
    expect(saved.at(-1)).toEqual(custom);
  });

  it("still works when local storage refuses to store", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    expect(() => deleteTemplate("custom-1")).not.toThrow();
    expect(warn).toHaveBeenCalledWith("Failed to save templates to localStorage:", expect.any(Error));
  });
});
