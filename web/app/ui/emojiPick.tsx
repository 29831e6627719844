import { createRoot, type Root } from "react-dom/client";
import { EmojiPicker } from "../../editor/emoji/EmojiPicker";

// The editor's "pick an emoji" request, answered by the real picker anchored at the element
// that asked. One picker at a time: a new request dismisses the one still open.

let dismissOpen: (() => void) | null = null;

/** Shows the picker; resolves with the emoji, null for "remove", undefined when dismissed. */
export function pickEmoji(title: string, anchor: HTMLElement | null, current: string | null = null): Promise<string | null | undefined> {
  dismissOpen?.();
  return new Promise((resolve) => {
    const container = document.createElement("div");
    document.body.appendChild(container);
    const root: Root = createRoot(container);
    let done = false;
    const finish = (value: string | null | undefined) => {
      if (done) return;
      done = true;
      if (dismissOpen === dismiss) dismissOpen = null;
      resolve(value);
      // The picker calls back from its own event handlers: unmount once they have returned.
      setTimeout(() => {
        root.unmount();
        container.remove();
      }, 0);
    };
    const dismiss = () => finish(undefined);
    dismissOpen = dismiss;
    root.render(<EmojiPicker currentIcon={current} title={title} trigger={anchor} onSelect={(emoji) => finish(emoji)} onClose={dismiss} />);
  });
}
