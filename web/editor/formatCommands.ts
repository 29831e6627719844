import type { Editor } from "@tiptap/core";

export type FormatCommand =
  | "bold" | "italic" | "checklist" | "bullets" | "h1" | "h2" | "heading" | "quote" | "code"
  | "wikilink" | "indent" | "outdent" | "taskdate" | "undo" | "redo";

export function sendFormatCommand(command: FormatCommand, win: Window = window): void {
  win.dispatchEvent(new CustomEvent("qm-format", { detail: { command } }));
}

export function applyFormatCommand(editor: Editor, command: FormatCommand): void {
  const c = editor.chain().focus();
  switch (command) {
    case "bold":
      c.toggleBold().run();
      break;
    case "italic":
      c.toggleItalic().run();
      break;
    case "code":
      c.toggleCode().run();
      break;
    case "checklist":
      c.toggleTaskList().run();
      break;
    case "bullets":
      c.toggleBulletList().run();
      break;
    case "quote":
      c.toggleBlockquote().run();
      break;
    case "h1":
      c.toggleHeading({ level: 1 }).run();
      break;
    case "h2":
      c.toggleHeading({ level: 2 }).run();
      break;
    case "heading":
      if (editor.isActive("heading", { level: 1 })) c.setHeading({ level: 2 }).run();
      else if (editor.isActive("heading", { level: 2 })) c.setParagraph().run();
      else c.setHeading({ level: 1 }).run();
      break;
    case "wikilink":
      c.insertContent("[[").run();
      break;
    case "indent":
      if (!editor.can().sinkListItem("taskItem") || !c.sinkListItem("taskItem").run()) editor.chain().focus().sinkListItem("listItem").run();
      break;
    case "outdent":
      if (!editor.can().liftListItem("taskItem") || !c.liftListItem("taskItem").run()) editor.chain().focus().liftListItem("listItem").run();
      break;
    case "undo":
      c.undo().run();
      break;
    case "redo":
      c.redo().run();
      break;
    case "taskdate":
      break;
  }
}

export function activeFormats(editor: Editor): string[] {
  const out: string[] = [];
  if (editor.isActive("bold")) out.push("bold");
  if (editor.isActive("italic")) out.push("italic");
  if (editor.isActive("taskList")) out.push("checklist");
  if (editor.isActive("bulletList")) out.push("bullets");
  if (editor.isActive("heading", { level: 1 })) out.push("h1", "heading");
  if (editor.isActive("heading", { level: 2 })) out.push("h2", "heading");
  if (editor.isActive("blockquote")) out.push("quote");
  if (editor.isActive("code")) out.push("code");
  return out;
}

const kMarkers: Record<string, string> = { bold: "**", italic: "*", code: "`" };
const kPrefixes: Record<string, string> = { checklist: "- [ ] ", bullets: "- ", quote: "> ", h1: "# ", h2: "## " };
const kExistingPrefix = /^(?:#{1,6}\s+|[-*+]\s+\[[ xX]\]\s+|[-*+]\s+|\d+[.)]\s+|>\s+)/;

export interface TextSelection {
  value: string;
  start: number;
  end: number;
}

function lineAt(text: string, s: number): { start: number; end: number } {
  const start = text.lastIndexOf("\n", s - 1) + 1;
  const nl = text.indexOf("\n", s);
  return { start, end: nl < 0 ? text.length : nl };
}

function setPrefix(text: string, s: number, prefix: string): TextSelection {
  const line = lineAt(text, s);
  const content = text.slice(line.start, line.end);
  const existing = kExistingPrefix.exec(content)?.[0] ?? "";
  const rest = content.slice(existing.length);
  const next = existing === prefix ? rest : prefix + rest;
  const value = text.slice(0, line.start) + next + text.slice(line.end);
  const caret = line.start + next.length;
  return { value, start: caret, end: caret };
}

/** The source view's form of a format command: markers and line prefixes in the plain text. */
export function applyFormatToText(command: FormatCommand, text: string, s: number, e: number): TextSelection | null {
  const marker = kMarkers[command];
  if (marker) {
    const sel = text.slice(s, e);
    if (sel.length >= marker.length * 2 && sel.startsWith(marker) && sel.endsWith(marker)) {
      const inner = sel.slice(marker.length, sel.length - marker.length);
      return { value: text.slice(0, s) + inner + text.slice(e), start: s, end: s + inner.length };
    }
    return { value: text.slice(0, s) + marker + sel + marker + text.slice(e), start: s + marker.length, end: e + marker.length };
  }
  const prefix = kPrefixes[command];
  if (prefix) return setPrefix(text, s, prefix);
  switch (command) {
    case "heading": {
      const line = lineAt(text, s);
      const head = text.slice(line.start);
      return setPrefix(text, s, head.startsWith("## ") || head.startsWith("# ") ? "## " : "# ");
    }
    case "wikilink": {
      const sel = text.slice(s, e);
      const value = text.slice(0, s) + "[[" + sel + "]]" + text.slice(e);
      const caret = sel ? e + 4 : s + 2;
      return { value, start: caret, end: caret };
    }
    case "indent": {
      const line = lineAt(text, s);
      return { value: text.slice(0, line.start) + "  " + text.slice(line.start), start: s + 2, end: e + 2 };
    }
    case "outdent": {
      const line = lineAt(text, s);
      const n = /^ {1,2}/.exec(text.slice(line.start))?.[0].length ?? 0;
      if (!n) return null;
      return {
        value: text.slice(0, line.start) + text.slice(line.start + n),
        start: Math.max(line.start, s - n),
        end: Math.max(line.start, e - n),
      };
    }
    default:
      return null;
  }
}
