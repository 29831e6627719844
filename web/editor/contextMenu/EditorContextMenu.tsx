import type { ChainedCommands, Editor } from "@tiptap/core";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { editorHost } from "../host";
import { runTableCommand, tableText, type TableCommandId } from "../tables/tableCommands";
import { enabledButtons, moveFocusByKey } from "../tables/rovingFocus";
import { tableInfo } from "../tables/tableInfo";
import type { MenuPosition, NativeMenuPayload } from "./controller";
import { contextMenuEntries, kMenuHeightGuess, kMenuWidth, placeContextMenu, type ActionId, type BlockId, type FormatId, type MenuEntry } from "./menuModel";
import { menuText } from "./menuText";
import "./contextMenu.css";

export interface EditorContextMenuProps {
  editor: Editor;
  position: MenuPosition;
  onClose(): void;
  initialNative: NativeMenuPayload | null;
  /** The note's whole Markdown text with the latest edits. */
  noteMarkdown(): string;
}

const kStackId = "editor-context-menu";
const kCopiedToastMs = 1_800;
const kCopiedNoteToastMs = 2_000;
const tableIds = new Set<string>(["rowAbove", "rowBelow", "colLeft", "colRight", "deleteRow", "deleteCol", "deleteTable"]);
const shortcuts: Partial<Record<ActionId, string>> = { cut: "Ctrl+X", copy: "Ctrl+C", paste: "Ctrl+V" };
const formatLabels: Record<FormatId, string> = { bold: "B", italic: "I", strike: "S", code: "</>", h1: "H1", h2: "H2", h3: "H3" };

export function activeAtSelection(editor: Editor): Set<string> {
  const active = new Set<string>();
  for (const mark of ["bold", "italic", "strike", "code"]) if (editor.isActive(mark)) active.add(mark);
  for (const level of [1, 2, 3]) if (editor.isActive("heading", { level })) active.add(`h${level}`);
  for (const block of ["taskList", "bulletList", "orderedList", "blockquote", "codeBlock"]) if (editor.isActive(block)) active.add(block);
  return active;
}

function runFormat(editor: Editor, id: FormatId): void {
  const c = editor.chain().focus();
  if (id === "bold") c.toggleBold().run();
  else if (id === "italic") c.toggleItalic().run();
  else if (id === "strike") c.toggleStrike().run();
  else if (id === "code") c.toggleCode().run();
  else c.toggleHeading({ level: Number(id.slice(1)) as 1 | 2 | 3 }).run();
}

const blockCommands: Record<BlockId | "insertTable" | "insertDivider", (c: ChainedCommands) => ChainedCommands> = {
  taskList: (c) => c.toggleTaskList(),
  bulletList: (c) => c.toggleBulletList(),
  orderedList: (c) => c.toggleOrderedList(),
  blockquote: (c) => c.toggleBlockquote(),
  codeBlock: (c) => c.toggleCodeBlock(),
  insertTable: (c) => c.insertTable({ rows: 3, cols: 3, withHeaderRow: true }),
  insertDivider: (c) => c.setHorizontalRule(),
};

const describe = (err: unknown) => String((err as Error)?.message ?? err);

async function runAction(editor: Editor, id: ActionId, noteMarkdown: () => string): Promise<void> {
  const toast = editorHost().toast;
  const { state } = editor;
  const { from, to, empty, $from } = state.selection;
  switch (id) {
    case "cut":
      try {
        await navigator.clipboard.writeText(state.doc.textBetween(from, to, "\n"));
        editor.chain().focus().deleteSelection().run();
      } catch (err) {
        toast("danger", menuText("cutFailed"), describe(err));
      }
      return;
    case "copy": {
      const text = empty ? $from.parent.textContent : state.doc.textBetween(from, to, "\n");
      if (!text) return;
      try {
        await navigator.clipboard.writeText(text);
        toast("success", menuText(empty ? "copiedLine" : "copiedSelection"), undefined, kCopiedToastMs);
      } catch (err) {
        toast("danger", menuText("copyFailed"), describe(err));
      }
      return;
    }
    case "paste":
      try {
        const text = await navigator.clipboard.readText();
        const paragraphs = text.split(/\r?\n/).map((line) => (line ? { type: "paragraph", content: [{ type: "text", text: line }] } : { type: "paragraph" }));
        editor.chain().focus().insertContent(paragraphs).run();
      } catch (err) {
        console.error(menuText("pasteError"), err);
        toast("danger", menuText("pasteFailed"));
      }
      return;
    case "copyNote":
      try {
        await navigator.clipboard.writeText(noteMarkdown());
        toast("success", menuText("copiedNote"), undefined, kCopiedNoteToastMs);
      } catch (err) {
        toast("danger", menuText("copyNoteFailed"), describe(err));
      }
      return;
    default:
      if (id in blockCommands) blockCommands[id as keyof typeof blockCommands](editor.chain().focus()).run();
      else if (tableIds.has(id)) runTableCommand(editor, id as TableCommandId);
  }
}

function entryLabel(entry: Extract<MenuEntry, { kind: "action" }>): string {
  if (tableIds.has(entry.id)) return tableText(entry.id as TableCommandId);
  if (entry.id === "copy" && entry.copyLine) return menuText("copyLine");
  return menuText(entry.id as Parameters<typeof menuText>[0]);
}

/** The editor's own context menu; the spelling suggestions of the web view come first. */
export function EditorContextMenu({ editor, position, onClose, initialNative, noteMarkdown }: EditorContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ width: kMenuWidth, height: kMenuHeightGuess });
  const native = initialNative;
  const answered = useRef(false);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  const entries = useMemo(
    () =>
      contextMenuEntries({
        native,
        selectionEmpty: editor.state.selection.empty,
        table: tableInfo(editor.state),
        active: activeAtSelection(editor),
      }),
    [editor, native],
  );

  // Any close that did not pick a native item releases the core's request.
  const close = (choice: number | null = null) => {
    if (native && !answered.current) {
      answered.current = true;
      editorHost().contextMenuSelect(native.requestId, choice).catch(() => undefined);
    }
    closeRef.current();
  };
  const closeLatest = useRef(close);
  closeLatest.current = close;

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const box = el.getBoundingClientRect();
    if (box.width && box.height) setSize({ width: box.width, height: box.height });
    enabledButtons(el)[0]?.focus();
  }, [native]);

  useEffect(() => {
    const shut = () => closeLatest.current();
    const onPointer = (e: Event) => {
      if (!ref.current?.contains(e.target as Node)) shut();
    };
    const onScroll = (e: Event) => {
      if (!ref.current?.contains(e.target as Node)) shut();
    };
    const unregister = editorHost().registerPopover(kStackId, shut);
    document.addEventListener("pointerdown", onPointer, true);
    document.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", shut);
    window.addEventListener("blur", shut);
    return () => {
      unregister();
      document.removeEventListener("pointerdown", onPointer, true);
      document.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("resize", shut);
      window.removeEventListener("blur", shut);
    };
  }, []);

  // An unmount without any close (the note was switched) still answers the core.
  useEffect(
    () => () => {
      if (native && !answered.current) {
        answered.current = true;
        editorHost().contextMenuSelect(native.requestId, null).catch(() => undefined);
      }
    },
    [native],
  );

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close();
    } else moveFocusByKey(e, ref.current, ["ArrowDown"], ["ArrowUp"]);
  };

  const place = placeContextMenu(position, size, { width: window.innerWidth, height: window.innerHeight });
  const act = (run: () => unknown) => {
    close();
    void run();
  };

  return (
    <div
      ref={ref}
      role="menu"
      aria-label={menuText("menu")}
      className="qm-editor-menu"
      style={{ left: place.x, top: place.y, width: kMenuWidth }}
      onKeyDown={onKeyDown}
      onContextMenu={(e) => e.preventDefault()}
      onMouseDown={(e) => e.preventDefault()}
    >
      {entries.map((entry, i) => {
        switch (entry.kind) {
          case "divider":
            return <div key={i} className="qm-editor-menu-divider" role="separator" />;
          case "native":
            return (
              <button
                key={i}
                type="button"
                role="menuitem"
                className={`qm-editor-menu-item${entry.dictionary ? "" : " qm-editor-menu-suggestion"}`}
                onClick={() => {
                  answered.current = true;
                  editorHost().contextMenuSelect(native!.requestId, entry.id).catch(() => undefined);
                  closeRef.current();
                }}
              >
                {entry.dictionary ? menuText("addToDictionary") : entry.label}
              </button>
            );
          case "formats":
            return (
              <div key={i} className="qm-editor-menu-formats">
                {entry.formats.map((f) => (
                  <button
                    key={f.id}
                    type="button"
                    role="menuitemcheckbox"
                    aria-checked={f.active}
                    aria-label={menuText(f.id)}
                    title={menuText(f.id)}
                    className={`qm-editor-menu-format qm-editor-menu-format-${f.id}`}
                    data-active={f.active || undefined}
                    onClick={() => act(() => runFormat(editor, f.id))}
                  >
                    {formatLabels[f.id]}
                  </button>
                ))}
              </div>
            );
          default: {
            const shortcut = shortcuts[entry.id];
            return (
              <button
                key={i}
                type="button"
                role="menuitem"
                className="qm-editor-menu-item"
                data-active={entry.active || undefined}
                disabled={entry.disabled}
                onClick={() => act(() => runAction(editor, entry.id, noteMarkdown))}
              >
                <span>{entryLabel(entry)}</span>
                {shortcut && <kbd className="qm-editor-menu-shortcut">{shortcut}</kbd>}
              </button>
            );
          }
        }
      })}
    </div>
  );
}
