import type { Editor } from "@tiptap/core";
import type { Mark, Node as PmNode, Schema } from "@tiptap/pm/model";
import { Fragment, Slice } from "@tiptap/pm/model";
import type { Transaction } from "@tiptap/pm/state";
import { kLongNoteBlocks } from "./longNote";

// A long plain-text paste is built and applied so that its cost follows its length and the page
// keeps answering input: its paragraphs are made straight from its lines (not through an HTML
// document of them), and all but the first and last are inserted a share per frame between them.

/** A plain-text paste at least this long is applied a share per frame. */
export const kLongPasteChars = 64 * 1024;

/**
 * How long a frame with a share in it may take, its drawing included. Each share also costs a walk
 * over the whole note (the editor's view, the paste rules, the page's style and layout of the next
 * frame), so a frame gets one share, sized from the frames before it to fill this time.
 */
const kFrameMs = 50;

/** The first share's count of paragraphs, and how much a share may grow from one frame to the next. */
const kFirstShare = 64;
const kMostGrowth = 4;
/**
 * A share is never less than this part of what the paste has put in so far: the note's walk grows
 * with every share (a long note's page checks every block's distance to the view in each frame),
 * and shares shrinking to fit it made a long paste cost the square of its length.
 */
const kLeastPart = 1 / 4;

/**
 * The paragraphs of a plain text as the editor's default paste makes them, one per run of text
 * between line breaks, open at both ends so the first and last join the text around the caret.
 */
export function plainTextSlice(schema: Schema, text: string, marks: readonly Mark[]): Slice {
  const paragraph = schema.nodes.paragraph;
  const blocks = text.split(/(?:\r\n?|\n)+/).map((line) => paragraph.create(null, line ? schema.text(line, marks) : null));
  return new Slice(Fragment.fromArray(blocks), 1, 1);
}

export interface PendingPaste {
  /** Inserts what is left now. */
  finish(): void;
}

/**
 * Replaces the selection of `editor` with `slice`, a plain-text paste of several paragraphs: its
 * first and last paragraph at once, the ones between them a share per frame after. Every share
 * belongs to the paste's undo step; edits made meanwhile stay where they were made.
 */
export function pasteInShares(editor: Editor, slice: Slice, onDone: () => void = () => {}): PendingPaste {
  const { view } = editor;
  const blocks: PmNode[] = [];
  slice.content.forEach((n) => void blocks.push(n));
  const { state } = view;
  if (blocks.length < 3) {
    view.dispatch(state.tr.replaceSelection(slice).scrollIntoView().setMeta("paste", true).setMeta("uiEvent", "paste"));
    onDone();
    return { finish() {} };
  }
  const first = blocks[0];
  const last = blocks.length - 1;
  const tr = state.tr.replaceSelection(new Slice(Fragment.from([first, blocks[last]]), 1, 1));
  const time = tr.time;
  let at = 0;
  let next = 1;
  let frame = 0;
  let ours = false;
  // What else changes the note meanwhile moves the place the shares go to.
  const follow = ({ transaction }: { transaction: Transaction }) => {
    if (!ours) at = transaction.mapping.map(at, 1);
  };
  const dispatch = (t: Transaction) => {
    ours = true;
    try {
      view.dispatch(t.setMeta("paste", true).setMeta("uiEvent", "paste"));
    } finally {
      ours = false;
    }
  };
  dispatch(tr.scrollIntoView());
  // The shares go before the paragraph that starts with the last line, which holds the caret now;
  // found so, it is right whatever the editor's paste rules changed in the text.
  at = view.state.selection.$from.before();
  // A paste that makes the note a long one (drawn with the blocks off screen left out) makes it so
  // in its first share: turned long later, the page would lay out again every block pasted so far.
  const blocksBefore = view.state.doc.childCount;
  const toLong = kLongNoteBlocks - blocksBefore;
  let size = blocksBefore < kLongNoteBlocks && blocksBefore + blocks.length - 2 >= kLongNoteBlocks ? Math.max(kFirstShare, toLong) : kFirstShare;
  const insert = (count: number) => {
    const share = blocks.slice(next, Math.min(last, next + count));
    next += share.length;
    // Paste rules change the share's text only, so the place after it keeps its distance to the end.
    const after = view.state.doc.content.size - at;
    dispatch(view.state.tr.insert(at, share).setTime(time));
    at = view.state.doc.content.size - after;
  };
  const done = () => {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    editor.off("transaction", follow);
    onDone();
  };
  // The time from one share's frame to the next tells what a share cost with its drawing.
  let previous = 0;
  const step = () => {
    frame = 0;
    const now = performance.now();
    if (previous) {
      const took = Math.max(1, now - previous);
      size = Math.round(Math.min(size * kMostGrowth, Math.max(kFirstShare, next * kLeastPart, (size * kFrameMs) / took)));
    }
    previous = now;
    insert(size);
    if (next < last && !editor.isDestroyed) frame = requestAnimationFrame(step);
    else done();
  };
  editor.on("transaction", follow);
  if (next < last) frame = requestAnimationFrame(step);
  else done();
  return {
    finish() {
      if (next >= last) return;
      insert(last - next);
      done();
    },
  };
}
