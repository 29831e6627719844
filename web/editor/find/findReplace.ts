import { Extension } from "@tiptap/core";
import type { Node as PmNode } from "@tiptap/pm/model";
import { closeHistory } from "@tiptap/pm/history";
import { EditorState, Plugin, PluginKey, TextSelection, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import {
  buildFindPattern,
  defaultFindOptions,
  findMatchesInText,
  firstMatchAfter,
  kMatchLimit,
  kObjectChar,
  replacementFor,
  stepIndex,
  type FindOptions,
  type Match,
  type MatchList,
} from "./pattern";

export interface FindState {
  query: string;
  options: FindOptions;
  pattern: RegExp | null;
  error: string | null;
  matches: Match[];
  current: number;
  capped: boolean;
  decorations: DecorationSet;
}

type FindMeta =
  | { kind: "clear" }
  | { kind: "set"; query: string; options: FindOptions; from: number }
  | { kind: "goto"; index: number };

const kAfterMeta = "qmFindAfter";

export const findReplaceKey = new PluginKey<FindState>("qmFindReplace");

declare module "@tiptap/core" {
  interface Commands<ReturnType> {
    findReplace: {
      setFind: (query: string, options?: Partial<FindOptions>) => ReturnType;
      findStep: (direction: 1 | -1) => ReturnType;
      findReveal: () => ReturnType;
      replaceCurrent: (replacement: string) => ReturnType;
      replaceAll: (replacement: string) => ReturnType;
      clearFind: () => ReturnType;
    };
  }
}

const initialState = (options: FindOptions = defaultFindOptions): FindState => ({
  query: "",
  options,
  pattern: null,
  error: null,
  matches: [],
  current: -1,
  capped: false,
  decorations: DecorationSet.empty,
});

/** A text block's text, with one object character per non-text leaf so offsets stay positions. */
function blockText(block: PmNode): string {
  let text = "";
  block.forEach((child) => {
    text += child.isText ? (child.text ?? "") : kObjectChar.repeat(child.nodeSize);
  });
  return text;
}

/** Matches of every text block in document order, never across two blocks, up to the limit. */
export function searchDocument(doc: PmNode, pattern: RegExp): MatchList {
  const matches: Match[] = [];
  doc.descendants((node, pos) => {
    if (matches.length > kMatchLimit) return false;
    if (!node.isTextblock) return true;
    for (const m of findMatchesInText(blockText(node), pattern, kMatchLimit + 1 - matches.length)) {
      matches.push({ from: pos + 1 + m.from, to: pos + 1 + m.to });
    }
    return false;
  });
  const capped = matches.length > kMatchLimit;
  if (capped) matches.length = kMatchLimit;
  return { matches, capped };
}

function decorate(doc: PmNode, matches: Match[], current: number): DecorationSet {
  if (!matches.length) return DecorationSet.empty;
  return DecorationSet.create(
    doc,
    matches.map((m, i) =>
      Decoration.inline(m.from, m.to, { class: i === current ? "qm-find-match qm-find-current" : "qm-find-match" }),
    ),
  );
}

/** Whether a remapped match still holds text the pattern finds on its own, inside one block. */
function stillMatches(doc: PmNode, m: Match, pattern: RegExp): boolean {
  if (m.to <= m.from) return false;
  const $from = doc.resolve(m.from);
  const $to = doc.resolve(m.to);
  if ($from.parent !== $to.parent || !$from.parent.isTextblock) return false;
  const start = $from.start();
  const text = blockText($from.parent).slice(m.from - start, m.to - start);
  if (text.includes(kObjectChar)) return false;
  return new RegExp(pattern.source, pattern.flags.replace("g", "")).test(text);
}

function applyFind(tr: Transaction, prev: FindState): FindState {
  const meta = tr.getMeta(findReplaceKey) as FindMeta | undefined;
  if (meta?.kind === "clear") return initialState();
  if (meta?.kind === "set") {
    if (!meta.query) return initialState(meta.options);
    const { pattern, error } = buildFindPattern(meta.query, meta.options);
    const { matches, capped } = pattern ? searchDocument(tr.doc, pattern) : { matches: [], capped: false };
    const current = firstMatchAfter(matches, meta.from);
    return { query: meta.query, options: meta.options, pattern, error, matches, current, capped, decorations: decorate(tr.doc, matches, current) };
  }
  if (meta?.kind === "goto") {
    return { ...prev, current: meta.index, decorations: decorate(tr.doc, prev.matches, meta.index) };
  }
  if (!tr.docChanged || !prev.query || !prev.pattern) return prev;
  const pattern = prev.pattern;
  const matches = prev.matches
    .map((m) => ({ from: tr.mapping.map(m.from, 1), to: tr.mapping.map(m.to, -1) }))
    .filter((m) => stillMatches(tr.doc, m, pattern));
  let current = matches.length ? Math.min(prev.current, matches.length - 1) : -1;
  const after = tr.getMeta(kAfterMeta) as { minFrom: number } | undefined;
  if (after && matches.length) {
    const i = matches.findIndex((m) => m.from >= after.minFrom);
    current = i < 0 ? 0 : i;
  }
  return { ...prev, matches, current, decorations: decorate(tr.doc, matches, current) };
}

export function findState(state: EditorState): FindState {
  return findReplaceKey.getState(state) ?? initialState();
}

function replaceMatch(tr: Transaction, m: Match, text: string): void {
  if (text) tr.insertText(text, m.from, m.to);
  else tr.delete(m.from, m.to);
}

export const FindReplace = Extension.create({
  name: "findReplace",

  addCommands() {
    return {
      setFind:
        (query, options = {}) =>
        ({ state, tr, dispatch }) => {
          const meta: FindMeta = { kind: "set", query, options: { ...defaultFindOptions, ...options }, from: state.selection.from };
          dispatch?.(tr.setMeta(findReplaceKey, meta).setMeta("addToHistory", false));
          return true;
        },
      findStep:
        (direction) =>
        ({ state, tr, dispatch }) => {
          const s = findState(state);
          if (!s.matches.length) return false;
          const index = stepIndex(s.current, direction, s.matches.length);
          const m = s.matches[index];
          tr.setMeta(findReplaceKey, { kind: "goto", index } satisfies FindMeta)
            .setSelection(TextSelection.create(tr.doc, m.from, m.to))
            .scrollIntoView();
          dispatch?.(tr);
          return true;
        },
      findReveal:
        () =>
        ({ state, tr, dispatch }) => {
          const s = findState(state);
          const m = s.matches[s.current];
          if (!m) return false;
          dispatch?.(tr.setSelection(TextSelection.create(tr.doc, m.from, m.to)).scrollIntoView());
          return true;
        },
      replaceCurrent:
        (replacement) =>
        ({ state, tr, dispatch }) => {
          const s = findState(state);
          const m = s.matches[s.current];
          if (!m || !s.pattern) return false;
          const text = replacementFor(state.doc.textBetween(m.from, m.to), s.pattern, replacement, s.options.regex);
          replaceMatch(tr, m, text);
          tr.setMeta(kAfterMeta, { minFrom: m.from + text.length });
          dispatch?.(closeHistory(tr));
          return true;
        },
      replaceAll:
        (replacement) =>
        ({ state, tr, dispatch }) => {
          const s = findState(state);
          if (!s.matches.length || !s.pattern) return false;
          // From the last to the first, so earlier positions stay valid; one transaction is
          // one undo step.
          for (let i = s.matches.length - 1; i >= 0; i--) {
            const m = s.matches[i];
            replaceMatch(tr, m, replacementFor(state.doc.textBetween(m.from, m.to), s.pattern, replacement, s.options.regex));
          }
          tr.setMeta(kAfterMeta, { minFrom: 0 });
          dispatch?.(closeHistory(tr));
          return true;
        },
      clearFind:
        () =>
        ({ tr, dispatch }) => {
          dispatch?.(tr.setMeta(findReplaceKey, { kind: "clear" } satisfies FindMeta).setMeta("addToHistory", false));
          return true;
        },
    };
  },

  addProseMirrorPlugins() {
    return [
      new Plugin<FindState>({
        key: findReplaceKey,
        state: {
          init: () => initialState(),
          apply: (tr, prev) => applyFind(tr, prev),
        },
        props: {
          decorations: (state) => findReplaceKey.getState(state)?.decorations,
        },
      }),
    ];
  },
});
