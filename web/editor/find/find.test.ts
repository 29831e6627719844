import { Editor } from "@tiptap/core";
import { EditorState } from "@tiptap/pm/state";
import { afterEach, describe, expect, it } from "vitest";
import { markdownToDocument } from "../markdownToDocument";
import { editorExtensions } from "../schema/extensions";
import { findReplaceKey, findState } from "./findReplace";
import {
  buildFindPattern,
  defaultFindOptions,
  findMatchesInText,
  firstMatchAfter,
  kMatchLimit,
  replacementFor,
  searchText,
  type FindOptions,
} from "./pattern";

const opts = (o: Partial<FindOptions> = {}): FindOptions => ({ ...defaultFindOptions, ...o });
const found = (text: string, query: string, o: Partial<FindOptions> = {}) => {
  const { pattern } = buildFindPattern(query, opts(o));
  return pattern ? findMatchesInText(text, pattern).map((m) => text.slice(m.from, m.to)) : null;
};

describe("find patterns", () => {
  it.each<[string, string, string, Partial<FindOptions>, string[]]>([
    ["plain text is found literally, any case", "A.b a.B axb", "a.b", {}, ["A.b", "a.B"]],
    ["match case", "Word word WORD", "word", { caseSensitive: true }, ["word"]],
    ["whole word before a full stop, not inside a longer word", "cat. concat cats cat", "cat", { wholeWord: true }, ["cat", "cat"]],
    ["whole word: an accented letter is part of the word", "café caféx écafé café.", "café", { wholeWord: true }, ["café", "café"]],
    ["whole word next to letters outside ASCII", "añob año ñaño", "año", { wholeWord: true }, ["año"]],
    ["regular expression with a capture", "12px 3em 40px", "(\\d+)px", { regex: true }, ["12px", "40px"]],
    ["a lone bracket without regex is literal", "a[b [", "[", {}, ["[", "["]],
    ["an empty-matching expression finds nothing and ends", "abc", "x*", { regex: true }, []],
  ])("%s", (_name, text, query, o, expected) => {
    expect(found(text, query, o)).toEqual(expected);
  });

  it("reports an expression that does not compile, without a pattern", () => {
    const r = buildFindPattern("[", opts({ regex: true }));
    expect(r.pattern).toBeNull();
    expect(r.error).toBeTruthy();
    expect(r.error).not.toMatch(/^invalid regular expression/i);
  });

  it("gives an older-syntax expression a second chance outside Unicode mode", () => {
    // "\-" outside a class is refused in Unicode mode only.
    expect(found("a-b", "a\\-b", { regex: true })).toEqual(["a-b"]);
  });

  it("an empty query is neither a pattern nor an error", () => {
    expect(buildFindPattern("", opts({ regex: true }))).toEqual({ pattern: null, error: null });
  });

  it("skips matches holding non-text content", () => {
    expect(found("one \uFFFC two", "one . two", { regex: true })).toEqual([]);
  });

  it("tells exactly the limit apart from more than it", () => {
    const pattern = buildFindPattern("x", opts()).pattern!;
    const exact = searchText("x ".repeat(kMatchLimit), pattern);
    expect(exact.matches).toHaveLength(kMatchLimit);
    expect(exact.capped).toBe(false);
    const more = searchText("x ".repeat(kMatchLimit + 1), pattern);
    expect(more.matches).toHaveLength(kMatchLimit);
    expect(more.capped).toBe(true);
  });

  it.each<[string, string, string, Partial<FindOptions>, string]>([
    ["plain text as typed", "12px", "$1em", {}, "$1em"],
    ["regex groups", "12px", "$1em", { regex: true }, "12em"],
    ["regex whole match and dollar", "ab", "[$&]$$", { regex: true }, "[ab]$"],
  ])("replacement: %s", (_name, matched, replacement, o, expected) => {
    const query = o.regex ? (matched === "12px" ? "(\\d+)px" : "ab") : matched;
    const { pattern } = buildFindPattern(query, opts(o));
    expect(replacementFor(matched, pattern!, replacement, !!o.regex)).toBe(expected);
  });

  it("uses the replacement as typed when the match needs context outside itself", () => {
    const { pattern } = buildFindPattern("(?<=\\$)\\d+", opts({ regex: true }));
    expect(replacementFor("5", pattern!, "[$&]", true)).toBe("[$&]");
  });

  it("finds the first match ending after a position", () => {
    const ms = [
      { from: 0, to: 2 },
      { from: 5, to: 7 },
    ];
    expect([firstMatchAfter(ms, 0), firstMatchAfter(ms, 2), firstMatchAfter(ms, 6), firstMatchAfter(ms, 9), firstMatchAfter([], 0)]).toEqual([
      0, 1, 1, 0, -1,
    ]);
  });
});

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

function open(markdown: string): Editor {
  editor = new Editor({ extensions: editorExtensions, content: markdownToDocument(markdown, editorExtensions).doc });
  return editor;
}
const texts = (ed: Editor) => findState(ed.state).matches.map((m) => ed.state.doc.textBetween(m.from, m.to));

describe("find in the rich document", () => {
  it("never matches across a wiki link or two blocks", () => {
    const ed = open("alpha [[Plan]] beta\n\nalpha\n\nbeta\n");
    ed.commands.setFind("alpha.*beta", { regex: true });
    expect(texts(ed)).toEqual([]);
    ed.commands.setFind("alpha", {});
    expect(texts(ed)).toEqual(["alpha", "alpha"]);
  });

  it("tells exactly the limit apart from more than it", () => {
    // The plug-in's state alone: drawing 5,000 decorations in a DOM stand-in would take seconds.
    const ed = open("x\n");
    const plugins = ed.state.plugins;
    const stateFor = (markdown: string) => {
      const doc = ed.schema.nodeFromJSON(markdownToDocument(markdown, editorExtensions).doc);
      const state = EditorState.create({ doc, plugins });
      return state.apply(state.tr.setMeta(findReplaceKey, { kind: "set", query: "x", options: defaultFindOptions, from: 0 }));
    };
    const exact = findState(stateFor(`${"x ".repeat(kMatchLimit / 2)}\n\n${"x ".repeat(kMatchLimit / 2)}\n`));
    expect(exact.matches).toHaveLength(kMatchLimit);
    expect(exact.capped).toBe(false);
    const more = findState(stateFor(`${"x ".repeat(kMatchLimit / 2)}\n\n${"x ".repeat(kMatchLimit / 2 + 1)}\n`));
    expect(more.matches).toHaveLength(kMatchLimit);
    expect(more.capped).toBe(true);
  });

  it("steps around the ring from no current match", () => {
    const ed = open("a b a b a\n");
    ed.commands.setFind("a");
    // The caret starts at the document's start: the first match is current.
    expect(findState(ed.state).current).toBe(0);
    ed.commands.findStep(-1);
    expect(findState(ed.state).current).toBe(2);
    ed.commands.findStep(1);
    expect(findState(ed.state).current).toBe(0);
    expect(ed.state.doc.textBetween(ed.state.selection.from, ed.state.selection.to)).toBe("a");
  });

  it("keeps unchanged matches counted after typing elsewhere", () => {
    const ed = open("cat one cat\n\nthe end\n");
    ed.commands.setFind("cat");
    const end = ed.state.doc.content.size - 1;
    ed.commands.insertContentAt(end, " cat and more");
    ed.commands.insertContentAt(5, "x");
    // The new occurrence is not searched for; the old ones are remapped and still count.
    expect(texts(ed)).toEqual(["cat", "cat"]);
    ed.commands.insertContentAt(2, "r");
    expect(texts(ed)).toEqual(["cat"]);
  });

  it("replaces the current match and moves on to the next", () => {
    const ed = open("12px and 30px and 4px\n");
    ed.commands.setFind("(\\d+)px", { regex: true });
    ed.commands.findStep(1);
    ed.commands.replaceCurrent("$1em");
    expect(ed.state.doc.textContent).toBe("12px and 30em and 4px");
    expect(texts(ed)).toEqual(["12px", "4px"]);
    expect(findState(ed.state).current).toBe(1);
  });

  it("replaces every match in one undo step", () => {
    const ed = open("one fish\n\ntwo fish\n\nred fish\n");
    ed.commands.insertContentAt(1, "so ");
    ed.commands.setFind("fish");
    ed.commands.replaceAll("cat");
    expect(ed.state.doc.textContent).toBe("so one cattwo catred cat");
    expect(findState(ed.state).matches).toEqual([]);
    ed.commands.undo();
    expect(ed.state.doc.textContent).toBe("so one fishtwo fishred fish");
  });

  it("deletes matches for an empty replacement, and does nothing without matches", () => {
    const ed = open("a-b-c\n");
    ed.commands.setFind("-");
    expect(ed.commands.replaceAll("")).toBe(true);
    expect(ed.state.doc.textContent).toBe("abc");
    expect(ed.commands.replaceAll("x")).toBe(false);
    expect(ed.commands.replaceCurrent("x")).toBe(false);
    expect(ed.commands.findStep(1)).toBe(false);
  });

  it("draws every match and marks the current one", () => {
    const ed = open("ab ab\n");
    ed.commands.setFind("ab");
    const html = ed.view.dom.innerHTML;
    expect(html.match(/qm-find-match/g)).toHaveLength(2);
    expect(html.match(/qm-find-current/g)).toHaveLength(1);
    ed.commands.clearFind();
    expect(ed.view.dom.innerHTML).not.toContain("qm-find-match");
  });
});
