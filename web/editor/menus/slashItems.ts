import type { Editor } from "@tiptap/core";
import type { EditorState } from "@tiptap/pm/state";
import { pickAndInsertImage } from "./imagePick";
import { menuText } from "./strings";

// The blocks the "/" menu inserts, and when that menu applies at the caret.

export interface SlashRange {
  /** The start of the caret's text block, where the "/" is. */
  from: number;
  /** The caret. */
  to: number;
  /** What was typed after the "/". */
  query: string;
}

export type SlashIcon =
  | "text" | "h1" | "h2" | "h3" | "task" | "bullet" | "ordered" | "quote" | "code" | "table" | "hr"
  | "image" | "math" | "wikilink" | "draw" | "template" | "note" | "tip" | "warning" | "idea";

export interface SlashItem {
  id: string;
  label: string;
  description: string;
  icon: SlashIcon;
  action: (editor: Editor, range: SlashRange) => void;
}

type Chain = ReturnType<Editor["chain"]>;

// Every item first removes the "/" and its query, then does its work.
const run = (work: (chain: Chain, editor: Editor) => Chain) => (editor: Editor, range: SlashRange) =>
  void work(editor.chain().focus().deleteRange({ from: range.from, to: range.to }), editor).run();

const callout = (type: string, starter: string) =>
  run((c) =>
    c.insertContent({ type: "callout", attrs: { type }, content: [{ type: "paragraph", content: [{ type: "text", text: starter }] }] }),
  );

export const kEmptyDrawing = JSON.stringify({ v: 1, w: 800, h: 360, s: [] });

const kItems: readonly [string, SlashIcon, SlashItem["action"]][] = [
  ["text", "text", run((c) => c.setParagraph())],
  ["h1", "h1", run((c) => c.toggleHeading({ level: 1 }))],
  ["h2", "h2", run((c) => c.toggleHeading({ level: 2 }))],
  ["h3", "h3", run((c) => c.toggleHeading({ level: 3 }))],
  ["task", "task", run((c) => c.toggleTaskList())],
  ["bullet", "bullet", run((c) => c.toggleBulletList())],
  ["ordered", "ordered", run((c) => c.toggleOrderedList())],
  ["quote", "quote", run((c) => c.toggleBlockquote())],
  ["code", "code", run((c) => c.toggleCodeBlock())],
  ["table", "table", run((c) => c.insertTable({ rows: 3, cols: 3, withHeaderRow: true }))],
  ["hr", "hr", run((c) => c.setHorizontalRule())],
  [
    "image",
    "image",
    (editor, range) => {
      editor.chain().focus().deleteRange({ from: range.from, to: range.to }).run();
      void pickAndInsertImage(editor);
    },
  ],
  ["math", "math", run((c) => c.insertContent({ type: "mathBlock", attrs: { latex: "" } }))],
  ["wikilink", "wikilink", run((c) => c.insertContent({ type: "text", text: "[[" }))],
  ["draw", "draw", run((c) => c.insertContent({ type: "inkBlock", attrs: { raw: kEmptyDrawing } }))],
  [
    "template",
    "template",
    run((c) => {
      window.dispatchEvent(new CustomEvent("qm-open-template-modal", { detail: { mode: "insert_current" } }));
      return c;
    }),
  ],
  // The starter texts are the same in every interface language.
  ["callout-note", "note", callout("note", "Important note: ")],
  ["callout-tip", "tip", callout("tip", "Pro tip: ")],
  ["callout-warning", "warning", callout("warning", "Warning: ")],
  ["callout-idea", "idea", callout("idea", "Idea: ")],
];

export function slashItems(): SlashItem[] {
  return kItems.map(([id, icon, action]) => ({
    id,
    icon,
    action,
    label: menuText(`slash.${id}` as Parameters<typeof menuText>[0]),
    description: menuText(`slash.${id}.desc` as Parameters<typeof menuText>[0]),
  }));
}

export function filterSlashItems(items: readonly SlashItem[], query: string): SlashItem[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...items];
  return items.filter((item) => [item.label, item.description, item.id].some((text) => text.toLowerCase().includes(q)));
}

const kMaxQuery = 20;

/** The menu's range when the caret's block starts with "/" and a usable query, else null. */
export function slashTrigger(state: EditorState, items: readonly SlashItem[] = slashItems()): SlashRange | null {
  const { selection } = state;
  if (!selection.empty) return null;
  const $from = selection.$from;
  if (!$from.parent.isTextblock || $from.parent.type.name === "codeBlock") return null;
  for (let depth = $from.depth; depth > 0; depth--) {
    const name = $from.node(depth).type.name;
    if (name === "tableCell" || name === "tableHeader") return null;
  }
  const before = $from.parent.textBetween(0, $from.parentOffset, "\n", "\ufffc");
  if (!before.startsWith("/")) return null;
  const query = before.slice(1);
  if (/[ \n]/.test(query) || query.length > kMaxQuery) return null;
  if (!filterSlashItems(items, query).length) return null;
  return { from: $from.start(), to: $from.pos, query };
}
