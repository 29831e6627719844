import type { Plugin } from "@tiptap/pm/state";
import { EditorState, Selection } from "@tiptap/pm/state";
import type { Schema } from "@tiptap/pm/model";
import { Step } from "@tiptap/pm/transform";

// Every editor instance builds its own schema, and ProseMirror tells node and mark types apart
// by identity. A remembered state made by an earlier instance therefore cannot simply be handed
// to a new one: the new instance's commands and input rules would put nodes of one schema into
// a document of another, which breaks edits or empties the document. The state is rebuilt in the
// new schema instead, and its undo history carried over step by step.

interface HistoryItem {
  step?: Step;
}
interface HistoryBranch {
  items: { forEach(f: (item: HistoryItem) => void): void };
}
interface HistoryField {
  done: HistoryBranch;
  undone: HistoryBranch;
}

// The undo history's field in a state: the history plug-in keeps one key for all its instances.
const kHistoryField = "history$";

function historyOf(state: EditorState): HistoryField | null {
  const field = (state as unknown as Record<string, unknown>)[kHistoryField] as HistoryField | undefined;
  return field && field.done?.items && field.undone?.items ? field : null;
}

/** The cached state as a state of `schema` with `plugins`, keeping selection and undo history. */
export function adoptEditorState(cached: EditorState, schema: Schema, plugins: readonly Plugin[]): EditorState {
  if (cached.schema === schema) return cached.reconfigure({ plugins: [...plugins] });
  const doc = schema.nodeFromJSON(cached.doc.toJSON());
  const selection = Selection.fromJSON(doc, cached.selection.toJSON());
  const state = EditorState.create({ doc, selection, plugins: [...plugins] });
  const history = historyOf(cached);
  if (!history || !historyOf(state)) return state;
  try {
    // The cached state is taken out of the cache for good, so its history is converted in place.
    const convert = (item: HistoryItem) => {
      if (item.step) item.step = Step.fromJSON(schema, item.step.toJSON());
    };
    history.done.items.forEach(convert);
    history.undone.items.forEach(convert);
    (state as unknown as Record<string, unknown>)[kHistoryField] = history;
  } catch {
    // A history that cannot be converted is dropped; the text and selection still come back.
  }
  return state;
}
