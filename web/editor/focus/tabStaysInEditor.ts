import { Extension } from "@tiptap/core";
import { Plugin, PluginKey } from "@tiptap/pm/state";

// Tab and Shift+Tab indent list items and move between table cells. Anywhere else the browser
// would move the focus out of the text, into the next control (a code block's language picker),
// and what the user typed next would land there, so the keys stay in the editor. Escape followed
// by Tab still leaves it, for keyboard users.

const key = new PluginKey<{ released: boolean }>("qmTabStaysInEditor");

export const TabStaysInEditor = Extension.create({
  name: "tabStaysInEditor",
  // After every other key map, so lists and tables have their say first.
  priority: 1,

  addProseMirrorPlugins() {
    let released = false;
    return [
      new Plugin({
        key,
        props: {
          handleKeyDown(_view, event) {
            if (event.key !== "Tab") {
              released = event.key === "Escape" && !event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey;
              return false;
            }
            if (event.ctrlKey || event.altKey || event.metaKey) return false;
            if (released) {
              released = false;
              return false;
            }
            event.preventDefault();
            return true;
          },
        },
      }),
    ];
  },
});
