import { Editor, type AnyExtension } from "@tiptap/core";
import type { Schema } from "@tiptap/pm/model";

// Each note opened makes an editor of its own (its undo history stays with it), and each editor
// resolved its extensions and compiled a schema from them anew: about half of making one. Made
// from the same list of extensions, every editor now takes the list and the schema of the first
// one. A ProseMirror schema never changes once made, and a document of one editor can then go to
// the next as it is; the plug-ins, commands, node views and event handlers stay each editor's own.
// Each editor also keeps one set of node views: a new set, as the editor's host asks for once it
// puts the editor on the page, made ProseMirror draw the whole note again.
// And an editor without the focus leaves the page's selection unread: ProseMirror read it after
// each new document or state, and reading it lays the whole page out at once, in the middle of
// the task that opens a note instead of in the frame after it. An editable view only ever takes
// the selection for its own while it has the focus, so what it read was never used.

interface Manager {
  editor: Editor;
  extensions: AnyExtension[];
  schema: Schema;
  splittableMarks: string[];
  nodeViews: unknown;
  setupExtensions(): void;
}

interface EditorInside {
  options: Editor["options"];
  extensionManager: Manager;
  view: Editor["view"];
  createExtensionManager(): void;
  createView(): void;
}

/** What the view keeps of the page's selection; its internals, looked at before they are used. */
interface SelectionReader {
  range: { anchorNode: Node | null; eq(other: unknown): boolean };
  readRange(): unknown;
}

/** Leaves the page's selection unread while `view` is editable and has not the focus. */
function readSelectionWhenFocused(view: Editor["view"]): void {
  const inside = view as unknown as { domSel?: SelectionReader; input?: { mouseDown: unknown }; composing: boolean };
  const reader = inside.domSel;
  const input = inside.input;
  if (!reader || typeof reader.readRange !== "function" || typeof reader.range?.eq !== "function" || !input) return;
  type RangeOf = new (anchor: Node | null, anchorOffset: number, focus: Node | null, focusOffset: number) => unknown;
  const Range = reader.range.constructor as RangeOf;
  const none = new Range(null, 0, null, 0);
  const read = reader.readRange.bind(reader);
  // A view taken off the page reads nothing, as ProseMirror's own reading has it; asking it for
  // the focus then would look for the page it is no longer on.
  reader.readRange = () =>
    view.dom.isConnected !== false && view.editable && !view.hasFocus() && !input.mouseDown && !inside.composing
      ? none
      : read();
}

interface Made {
  prototype: Manager;
  extensions: AnyExtension[];
  schema: Schema;
}

const made = new WeakMap<AnyExtension[], Made>();
let installed = false;

/** Whether the editor's core extensions are tiptap's defaults, as the first editor's were. */
const plainCore = (options: Editor["options"]) =>
  options.enableCoreExtensions === true && Object.keys(options.coreExtensionOptions ?? {}).length === 0;

/** The node views of `manager`, made on the first ask and kept. */
function keepNodeViews(manager: Manager): void {
  const get = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(manager), "nodeViews")?.get;
  if (!get) return;
  let views: unknown = null;
  Object.defineProperty(manager, "nodeViews", {
    configurable: true,
    get: () => (views ??= get.call(manager)),
  });
}

/** The schema the editors made from `extensions` share; undefined until the first is made. */
export function madeSchema(extensions: AnyExtension[]): Schema | undefined {
  return made.get(extensions)?.schema;
}

/**
 * Makes and drops an editor of `extensions` unless one was made already, so that the first note
 * opened finds the list resolved, the schema compiled and the editor's code warm; for a moment
 * when the page has nothing else to do.
 */
export function prepareEditors(extensions: AnyExtension[]): void {
  if (!installed || made.has(extensions)) return;
  new Editor({ extensions, content: "" }).destroy();
}

/**
 * Makes every later editor share the list and schema of the first made from the same extensions,
 * and every editor keep its node views and leave the page's selection unread while unfocused.
 */
export function makeEditorsCheaply(): void {
  if (installed) return;
  installed = true;
  const proto = Editor.prototype as unknown as EditorInside;
  const ownView = proto.createView;
  proto.createView = function (this: EditorInside) {
    ownView.call(this);
    readSelectionWhenFocused(this.view);
  };
  const own = proto.createExtensionManager;
  proto.createExtensionManager = function (this: EditorInside) {
    const list = this.options.extensions;
    const known = plainCore(this.options) ? made.get(list) : undefined;
    if (!known) {
      own.call(this);
      const m = this.extensionManager;
      if (plainCore(this.options)) {
        made.set(list, { prototype: Object.getPrototypeOf(m) as Manager, extensions: m.extensions, schema: m.schema });
      }
      keepNodeViews(m);
      return;
    }
    const m = Object.create(known.prototype) as Manager;
    m.splittableMarks = [];
    m.editor = this as unknown as Editor;
    m.extensions = known.extensions;
    m.schema = known.schema;
    m.setupExtensions();
    keepNodeViews(m);
    this.extensionManager = m;
  };
}
