import { Extension } from "@tiptap/core";

// Before each of its commits React notes the selection of the focused editable element, to put it
// back should the commit move the focus; for an element whose `contentEditable` reads "true" it
// counts the characters of all its text to do so. In a long note that was a walk over the whole
// note at every redraw of the page while typing (the header, the status bar, the outline after
// each pause). The editor keeps its own selection, so its element tells React what is true of it
// in every way but that word: the attribute, `isContentEditable` and editing stay as they are.

/** Makes the `contentEditable` property of `dom` read "inherit" where it would read "true". */
export function quietReactCommits(dom: HTMLElement): void {
  const own = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "contentEditable");
  if (!own?.get || !own.set || Object.prototype.hasOwnProperty.call(dom, "contentEditable")) return;
  const { get, set } = own;
  Object.defineProperty(dom, "contentEditable", {
    configurable: true,
    get(this: HTMLElement) {
      const value = get.call(this) as string;
      return value === "true" ? "inherit" : value;
    },
    set(this: HTMLElement, value: string) {
      set.call(this, value);
    },
  });
}

export const QuietCommits = Extension.create({
  name: "quietCommits",
  onCreate() {
    quietReactCommits(this.editor.view.dom as HTMLElement);
  },
});
