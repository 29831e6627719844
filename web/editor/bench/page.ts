import { Editor } from "@tiptap/core";
import { marked } from "marked";
import { markdownToDocument } from "../markdownToDocument";
import { editorExtensions } from "../schema/extensions";
import { bigNote } from "./bigNote";
import { loadNote, serialise, typeOneKey } from "./loadNote";

// The benchmark in a real browser: the page times each path a few times and shows the medians
// as JSON in #out (read by run-chromium.mjs). With ?parseOnly only the parse is timed, with
// ?floorOnly the parse and the floors.

const params = new URLSearchParams(location.search);
const kb = Number(params.get("kb") ?? 1024);
const runs = Number(params.get("runs") ?? 5);

const kLongNoteCss = ".qm-prose.qm-prose--long > * { content-visibility: auto; contain-intrinsic-size: auto 1.6em; }";

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
function time(f: () => void, before: () => void = () => {}): number {
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    before();
    const t0 = performance.now();
    f();
    samples.push(performance.now() - t0);
  }
  return Math.round(median(samples));
}

function run(): Record<string, number> {
  // A caller may hand in its own note (the app's open-note bench times the same text in the app).
  const note = (window as { __benchNote?: string }).__benchNote ?? bigNote(kb * 1024);
  const parsed = markdownToDocument(note, editorExtensions);
  const result: Record<string, number> = { kb, blocks: parsed.doc.content?.length ?? 0 };
  result.parseMs = time(() => void markdownToDocument(note, editorExtensions));
  if (params.has("parseOnly")) return result;

  // With ?long the editor is drawn as the note pane draws a long note: blocks off screen are
  // left out of layout (editor.css), so that the figures compare with the app's.
  const long = params.has("long");
  if (long) document.head.append(Object.assign(document.createElement("style"), { textContent: kLongNoteCss }));
  const editor = new Editor({
    element: document.getElementById("editor")!,
    extensions: editorExtensions,
    content: "",
    editorProps: long ? { attributes: { class: "qm-prose qm-prose--long" } } : {},
  });
  const clear = () => void editor.commands.clearContent(false);
  result.floorSetContentMs = time(() => void editor.commands.setContent(parsed.doc, false), clear);
  // What a bare Tiptap editor does with the same text: Markdown to HTML, and Tiptap parses that.
  result.floorFromTextMs = time(() => void editor.commands.setContent(marked.parse(note, { async: false }), false), clear);
  if (params.has("floorOnly")) return result;
  result.loadMs = time(() => void loadNote(editor, note), clear);
  const loaded = loadNote(editor, note);
  result.serialiseAfterKeystrokeMs = time(() => void serialise(editor, loaded), () => typeOneKey(editor));
  return result;
}

document.getElementById("out")!.textContent = JSON.stringify(run());
