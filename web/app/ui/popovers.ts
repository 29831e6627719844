import { useHoverPreview } from "../../editor/hoverPreview";
import { closeSuggestPopups, hasOpenSuggestPopup } from "../../editor/menus/suggestPopup";

// The stack of open popovers (emoji picker, slash menu, the editor's context menu): the last
// one registered is on top, and Escape that no popover took itself, or the back action, closes
// it. Popovers sit above any dialog, so their Escape is looked at on the document, before the
// dialogs' listener on the window sees the key.

interface Entry {
  name: string;
  close: () => void;
  token: object;
}

const entries: Entry[] = [];
let listening = false;

function onKeyDown(event: KeyboardEvent): void {
  if (event.key !== "Escape" || event.defaultPrevented || entries.length === 0) return;
  event.preventDefault();
  event.stopPropagation();
  popoverStack.closeTop();
}

function listen(): void {
  if (listening || typeof document === "undefined") return;
  listening = true;
  document.addEventListener("keydown", onKeyDown);
}

export const popoverStack = {
  /** Puts a popover on top; answers the function that takes this registration off again. */
  register(name: string, close: () => void): () => void {
    const token = {};
    entries.push({ name, close, token });
    listen();
    return () => {
      const at = entries.findIndex((e) => e.token === token);
      if (at >= 0) entries.splice(at, 1);
    };
  },
  top: (): string | null => entries[entries.length - 1]?.name ?? null,
  isOpen: (name: string) => entries.some((e) => e.name === name),
  count: () => entries.length,
  /** Runs the top popover's close handler; answers whether any popover was open. */
  closeTop(): boolean {
    const top = entries[entries.length - 1];
    if (!top) return false;
    // Taken off first, so a close handler that never unregisters cannot keep the key forever.
    entries.pop();
    top.close();
    return true;
  },
  /** Closes every open popover of the given names, top first. */
  closeNamed(names: readonly string[]): void {
    for (const entry of [...entries].reverse()) {
      if (!names.includes(entry.name)) continue;
      const at = entries.indexOf(entry);
      if (at >= 0) entries.splice(at, 1);
      entry.close();
    }
  },
  /** Tests only. */
  clear(): void {
    entries.length = 0;
  },
};

/** The popovers the editor opens over a note. */
export const kEditorPopovers: readonly string[] = ["slash-menu-popover", "editor-context-menu", "emoji-picker-popover"];

/** Whether a suggestion menu, the slash menu, the context menu, the icon picker or the link preview is open. */
export function editorPopupsOpen(): boolean {
  return hasOpenSuggestPopup() || useHoverPreview.getState().shown !== null || kEditorPopovers.some(popoverStack.isOpen);
}

/** Closes every pop-up of the editor: the suggestion and slash menus, the context menu, the icon picker and the link preview. */
export function closeEditorPopups(): void {
  closeSuggestPopups();
  popoverStack.closeNamed(kEditorPopovers);
  useHoverPreview.getState().dismiss();
}
