import type { Editor } from "@tiptap/core";
import { useEffect } from "react";
import { kFocusRefreshMeta, type FocusModeStorage } from "./focusMode";

/**
 * Copies the focus settings into the editor and answers the scroll container's classes. The
 * decorations are redrawn at once when paragraph focus is switched.
 */
export function useFocusMode(editor: Editor | null, paragraph: boolean, typewriter: boolean): string {
  useEffect(() => {
    if (!editor || editor.isDestroyed) return;
    const storage = (editor.storage as unknown as { focusMode?: FocusModeStorage }).focusMode;
    if (!storage) return;
    storage.paragraph = paragraph;
    storage.typewriter = typewriter;
    editor.view.dispatch(editor.state.tr.setMeta(kFocusRefreshMeta, true).setMeta("addToHistory", false));
  }, [editor, paragraph, typewriter]);
  return [paragraph ? "qm-focus-on" : "", typewriter ? "qm-typewriter" : ""].filter(Boolean).join(" ");
}
