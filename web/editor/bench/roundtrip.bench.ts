// Load and save costs of a large note: parsing 1 MB of Markdown into the editor, and writing it
// back after one keystroke, against Tiptap's own setContent of the same document as the floor.
// Run with `npm run bench:editor` (EDITOR_BENCH_KB sets the note's size, 1024 by default); not
// part of `npm test`. jsdom makes the document's DOM far dearer than a browser does: the page
// in this folder (see README.md) times the same paths in Chromium.
import { Editor } from "@tiptap/core";
import { bench, describe } from "vitest";
import { markdownToDocument } from "../markdownToDocument";
import { editorExtensions } from "../schema/extensions";
import { bigNote } from "./bigNote";
import { loadNote, serialise, typeOneKey } from "./loadNote";

const size = Number(process.env.EDITOR_BENCH_KB ?? 1024) * 1024;
const note = bigNote(size);
const editor = new Editor({ extensions: editorExtensions, content: "" });
const parsed = markdownToDocument(note, editorExtensions);

const opts = { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 };

describe(`${Math.round(size / 1024)} KiB note`, () => {
  bench("parse only (Markdown to document with its source map)", () => void markdownToDocument(note, editorExtensions), opts);
  bench("load into the editor (parse, state, view, re-key)", () => {
    editor.commands.clearContent(false);
    loadNote(editor, note);
  }, opts);
  bench("floor: Tiptap setContent of the same document", () => {
    editor.commands.clearContent(false);
    editor.commands.setContent(parsed.doc, false);
  }, opts);

  const loaded = loadNote(editor, note);
  bench("serialise after one keystroke", () => void serialise(editor, loaded), { ...opts, iterations: 5, setup: () => typeOneKey(editor) });
});
