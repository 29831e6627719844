// What the editor needs from the rest of the interface (index, tabs, notes, toasts). The
// application installs it once at start-up; the editor never imports the stores directly, so
// the stores can drive it and tests can stand in for them.

import type { ReactNode } from "react";
import { createFindStore, type FindStoreLike } from "./find/findStore";
import type { TaskEditRequest } from "./taskLines";

export type LinkMode = "wiki" | "md";

export interface ConfirmAsk {
  title: string;
  body: string;
  confirmLabel: string;
  destructive: boolean;
}

export interface IndexNoteInfo {
  rel: string;
  title: string;
  icon: string | null;
  tags: string[];
  wordCount: number;
  updatedMs: number;
  size: number;
}

export interface IndexNoteRef {
  rel: string;
  title: string;
}

export interface TagCountInfo {
  tag: string;
  count: number;
}

export type ToastKind = "info" | "success" | "warning" | "danger";

/** A button on a toast, such as one that brings back what was just undone. */
export interface ToastButton {
  label: string;
  run: () => void;
}

/** What the editor needs to know of the device it runs on. */
export interface HostPlatform {
  os: string;
  isMobile: boolean;
}

export interface EditorHost {
  vaultRoot(): string | null;
  activeNoteRel(): string | null;
  resolveLink(target: string, mode: LinkMode, fromRel: string | null): string | null;
  indexEntry(rel: string): IndexNoteInfo | null;
  /** Every note of the index, in the index's order. */
  indexNotes(): readonly IndexNoteRef[];
  /** The index's tags with the number of notes carrying each. */
  indexTags(): readonly TagCountInfo[];
  /** Calls back on every change of the index; answers the function that stops it. */
  subscribeIndex(listener: () => void): () => void;
  openNote(rel: string): void;
  setPendingHeading(rel: string, heading: string): void;
  /** Creates a note in a folder (numbering the name when taken) and opens it. */
  createNote(folderRel: string, name: string): Promise<string>;
  sanitizeNoteName(name: string): string;
  refreshTree(): Promise<void> | void;
  refreshIndex(): void;
  /** Shows a toast; it stays for `durationMs`, or the interface's usual time when not given. */
  toast(kind: ToastKind, title: string, description?: string, durationMs?: number, action?: ToastButton): void;
  openUrl(url: string): Promise<void>;
  openImageViewer(image: { url: string; alt: string; caption: string }): void;
  assetUrl(absPath: string): string;
  folderEnsure(rel: string): Promise<unknown>;
  noteCreateExact(rel: string, contents: string): Promise<unknown>;
  noteRead(rel: string): Promise<{ raw: string }>;
  attachmentSave(name: string, bytes: Uint8Array): Promise<string>;
  /** A plain-text excerpt of a note's body, from the heading's section when one is given. */
  noteExcerpt(raw: string, heading: string): string;
  /** "just now", "3 minutes ago", ... in the interface language. */
  relativeTime(ms: number): string;
  noteIcon(icon: string | null): ReactNode;
  /** Copies an image file from outside the vault into its attachments; answers the path. */
  attachmentImport(path: string): Promise<string>;
  /** Puts a popover on the stack the back gesture closes; answers the function that takes it off. */
  registerPopover(name: string, close: () => void): () => void;
  /** The window's find bar state (open, query, options), shared by every note. */
  findStore: FindStoreLike;
  /** The active note's text (LF, no byte-order mark), or null without one. */
  activeNoteText(): string | null;
  /** Replaces the active note's whole text and saves it; answers whether it was saved. */
  saveActiveNoteText(text: string): Promise<boolean>;
  /** Asks the user to confirm; answers true for yes. */
  confirm(ask: ConfirmAsk): Promise<boolean>;
  /**
   * Lets the user pick an emoji in the picker anchored at `anchor` ("Remove icon" is offered when
   * there is a current icon): the emoji, null for "remove", undefined when dismissed.
   */
  pickEmoji(title: string, anchor: HTMLElement | null, current?: string | null): Promise<string | null | undefined>;
  platform(): HostPlatform;
  /** Lets the user choose one image file with the host's file dialog; null when cancelled. */
  chooseImageFile(filterName: string, extensions: readonly string[]): Promise<string | null>;
  /** Whether a right click in text waits for the window's own spelling suggestions. */
  bridgesSpellingMenu(): boolean;
  /** Hears the window's spelling suggestions for a right click; answers the function that stops it. */
  listenNativeContextMenu(listener: (payload: unknown) => void): Promise<() => void>;
  /** Tells the window its suggestions were seen. */
  contextMenuAck(requestId: string): Promise<unknown>;
  /** Answers the window's request with the chosen item, or null when none was chosen. */
  contextMenuSelect(requestId: string, commandId: number | null): Promise<unknown>;
  /** The task date and tags editor for a task under the caret; its request comes back to `apply`. */
  taskMetaEditor(props: TaskMetaEditorProps): ReactNode;
}

export interface TaskMetaEditorProps {
  anchor: HTMLElement | null;
  task: { id: string; dueDate: string | null; dueTime: string | null; tags: string[] };
  apply: (request: TaskEditRequest) => Promise<boolean>;
  onClose: () => void;
}

const missing = (what: string) => () => {
  throw new Error(`editor host: ${what} is not installed`);
};

// Until the panels' excerpt is installed: the first lines of the body (or of the heading's
// section) as plain text, without front matter, code, a leading title or Markdown marks.
function plainExcerpt(raw: string, heading: string): string {
  const body = raw.replace(/^---[ \t]*\r?\n[\s\S]*?\r?\n(?:---|\.\.\.)[ \t]*(?:\r?\n|$)/, "");
  let lines = body.split(/\r?\n/);
  const wanted = heading.trim().toLowerCase();
  if (wanted) {
    const at = lines.findIndex((l) => /^#{1,6}\s/.test(l) && l.replace(/^#+\s*/, "").trim().toLowerCase() === wanted);
    if (at >= 0) {
      const level = /^#+/.exec(lines[at])![0].length;
      const end = lines.findIndex((l, i) => i > at && new RegExp(`^#{1,${level}}\\s`).test(l));
      lines = lines.slice(at + 1, end < 0 ? undefined : end);
    }
  }
  const kept: string[] = [];
  let fence = false;
  for (const line of lines) {
    if (/^\s*(?:```|~~~)/.test(line)) fence = !fence;
    else if (!fence && line.trim()) kept.push(line.trim());
  }
  if (!wanted && kept[0]?.startsWith("# ")) kept.shift();
  const text = kept
    .slice(0, 7)
    .map((l) => l.replace(/^(?:#{1,6}\s+|>\s?|[-*+]\s+(?:\[[ xX]\]\s+)?)/, "").replace(/\[\[([^\]|]+)\|?([^\]]*)\]\]/g, (_m, t, a) => a || t).replace(/[*_=~`]/g, ""))
    .join("\n");
  return text.length > 360 ? text.slice(0, 359).replace(/\s+\S*$/, "") + "…" : text;
}

const fallback: EditorHost = {
  vaultRoot: () => null,
  activeNoteRel: () => null,
  resolveLink: () => null,
  indexEntry: () => null,
  indexNotes: () => [],
  indexTags: () => [],
  subscribeIndex: () => () => {},
  openNote: () => {},
  setPendingHeading: () => {},
  createNote: missing("createNote"),
  sanitizeNoteName: (name) =>
    name
      .replace(/[\\/:*?"<>|#^[\]]+/g, " ")
      .replace(/\s+/g, " ")
      .trim() || "Untitled",
  refreshTree: () => {},
  refreshIndex: () => {},
  toast: () => {},
  openUrl: missing("openUrl"),
  openImageViewer: () => {},
  assetUrl: (p) => p,
  folderEnsure: missing("folderEnsure"),
  noteCreateExact: missing("noteCreateExact"),
  noteRead: missing("noteRead"),
  attachmentSave: missing("attachmentSave"),
  noteExcerpt: plainExcerpt,
  relativeTime: (ms) => new Date(ms).toLocaleString(),
  noteIcon: (icon) => icon ?? "📄",
  attachmentImport: missing("attachmentImport"),
  registerPopover: () => () => {},
  findStore: createFindStore(),
  activeNoteText: () => null,
  saveActiveNoteText: missing("saveActiveNoteText"),
  confirm: async (ask) => typeof window.confirm === "function" && window.confirm(`${ask.title}\n\n${ask.body}`),
  // Without the application there is no picker to show: the choice counts as dismissed.
  pickEmoji: async () => undefined,
  platform: () => ({ os: "", isMobile: false }),
  chooseImageFile: missing("chooseImageFile"),
  bridgesSpellingMenu: () => false,
  listenNativeContextMenu: async () => () => {},
  contextMenuAck: async () => undefined,
  contextMenuSelect: async () => undefined,
  taskMetaEditor: () => null,
};

let current: EditorHost = fallback;

export function installEditorHost(host: Partial<EditorHost>): void {
  current = { ...fallback, ...host };
}

export function editorHost(): EditorHost {
  return current;
}
