import type { Editor } from "@tiptap/core";
import { act, render, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MainEditor, type MainEditorProps } from "./MainEditor";
import { clearEditorCaches, rememberPosition } from "./editorCaches";
import { kStagedLoadChars } from "./stagedLoad";
import { askCaretInNewNote, holdTypedKeys } from "./focus/newNoteCaret";
import { piecewiseLoad } from "./loadPieces";
import { findState } from "./find/findReplace";

const note = "---\nicon: x\n---\n\n# Plan\n\nFirst  para\nwith soft break.\n\n\nSecond para.\n\n* keep   this\n";

function setup(overrides: Partial<MainEditorProps> = {}) {
  const store = { text: overrides.text ?? note, flush: null as (() => void) | null };
  const props: MainEditorProps = {
    rel: "Folder/Plan.md",
    text: note,
    settings: { autosaveMs: 600 },
    isActiveNote: () => true,
    onDirty: vi.fn(),
    onContent: vi.fn((text: string) => {
      store.text = text;
    }),
    onSave: vi.fn(async () => {
      store.flush?.();
    }),
    registerFlush: (fn) => {
      store.flush = fn;
    },
    ...overrides,
  };
  const view = render(<MainEditor {...props} />);
  const editor = async () => {
    let ed: Editor | undefined;
    await waitFor(() => {
      ed = (view.container.querySelector(".ProseMirror") as unknown as { editor?: Editor } | null)?.editor;
      expect(ed?.state.doc.childCount).toBe(4);
    });
    return ed!;
  };
  return { props, store, view, editor };
}

function typeAtEndOf(editor: Editor, text: string, what: string) {
  let at = -1;
  editor.state.doc.descendants((node, pos) => {
    if (at < 0 && node.isTextblock && node.textContent.includes(text)) at = pos + node.nodeSize - 1;
    return at < 0;
  });
  editor.chain().insertContentAt(at, what).run();
}

describe("MainEditor", () => {
  it("hands over the text 250 ms after an edit, changing only the edited block, then autosaves", async () => {
    const { props, store, editor } = setup();
    const ed = await editor();
    vi.useFakeTimers();
    try {
      act(() => typeAtEndOf(ed, "Second para.", "!"));
      expect(props.onDirty).toHaveBeenCalled();
      act(() => vi.advanceTimersByTime(249));
      expect(props.onContent).not.toHaveBeenCalled();
      act(() => vi.advanceTimersByTime(1));
      expect(store.text).toBe(note.replace("Second para.", "Second para.!"));
      expect(props.onSave).not.toHaveBeenCalled();
      act(() => vi.advanceTimersByTime(350));
      expect(props.onSave).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it("writes the last keystroke when the note closes before the timer", async () => {
    const { props, store, view, editor } = setup();
    const ed = await editor();
    act(() => typeAtEndOf(ed, "First", "X"));
    view.unmount();
    expect(store.text).toBe("---\nicon: x\n---\n\n# Plan\n\nFirst para with soft break.X\n\nSecond para.\n\n* keep   this\n");
    expect(props.onSave).toHaveBeenCalled();
  });

  it("does not autosave while the note is deleted on disk, and flushes through the store", async () => {
    const { props, store, editor } = setup({ deletedOnDisk: () => true });
    const ed = await editor();
    act(() => typeAtEndOf(ed, "Second para.", "?"));
    act(() => store.flush?.());
    expect(store.text).toContain("Second para.?");
    await new Promise((r) => setTimeout(r, 700));
    expect(props.onSave).not.toHaveBeenCalled();
  });

  it("brings the undo history back when the same text opens again", async () => {
    const first = setup({ rel: "Undo.md" });
    const ed = await first.editor();
    act(() => typeAtEndOf(ed, "Second para.", "!"));
    act(() => first.store.flush?.());
    const saved = first.store.text;
    first.view.unmount();
    const again = setup({ rel: "Undo.md", text: saved });
    const ed2 = await again.editor();
    expect(ed2.can().undo()).toBe(true);
    const other = setup({ rel: "Undo.md", text: saved + "\nMore.\n" });
    await waitFor(() => expect((other.view.container.querySelector(".ProseMirror") as unknown as { editor?: Editor }).editor?.state.doc.childCount).toBe(5));
    expect((other.view.container.querySelector(".ProseMirror") as unknown as { editor: Editor }).editor.can().undo()).toBe(false);
  });

  it("takes an outside change after its remembered state came back", async () => {
    const first = setup({ rel: "Again.md" });
    const ed = await first.editor();
    act(() => typeAtEndOf(ed, "Second para.", "!"));
    act(() => first.store.flush?.());
    const saved = first.store.text;
    first.view.unmount();
    const again = setup({ rel: "Again.md", text: saved });
    const ed2 = await again.editor();
    // The state came back in this editor's own schema, so its commands fit the document.
    expect(ed2.state.schema).toBe(ed2.schema);
    act(() => {
      ed2.commands.insertContentAt(ed2.state.doc.content.size, { type: "paragraph", content: [{ type: "text", text: "Added." }] });
    });
    expect(ed2.state.doc.lastChild?.textContent).toBe("Added.");
    act(() => {
      ed2.commands.undo();
      ed2.commands.undo();
    });
    expect(ed2.state.doc.textContent).not.toContain("Second para.!");
    expect(ed2.state.doc.textContent).toContain("Second para.");
    act(() => {
      ed2.commands.redo();
      ed2.commands.redo();
    });
    const changed = saved.replace("Second para.!", "Changed outside.");
    again.view.rerender(<MainEditor {...again.props} text={changed} />);
    await waitFor(() => expect(ed2.state.doc.textContent).toContain("Changed outside."));
    expect(ed2.state.doc.childCount).toBe(4);
  });

  it("draws a note of a thousand blocks or more as a long note, from its load and through edits", async () => {
    const { props, view, editor } = setup();
    const ed = await editor();
    const dom = ed.view.dom;
    expect(dom.classList.contains("qm-prose--long")).toBe(false);
    const long = Array.from({ length: 1000 }, (_, i) => `Paragraph ${i}.`).join("\n\n") + "\n";
    view.rerender(<MainEditor {...props} text={long} />);
    await waitFor(() => expect(ed.state.doc.childCount).toBe(1000));
    expect(dom.classList.contains("qm-prose--long")).toBe(true);
    act(() => void ed.commands.deleteRange({ from: 0, to: ed.state.doc.child(0).nodeSize }));
    expect(ed.state.doc.childCount).toBe(999);
    expect(dom.classList.contains("qm-prose--long")).toBe(false);
  });

  it("leaves the window-wide editor events to the active note's editor", async () => {
    const main = setup({ rel: "Main.md" });
    const side = setup({ rel: "Side.md", windowEvents: false });
    const [mainEd, sideEd] = [await main.editor(), await side.editor()];
    const before = sideEd.state.doc.toJSON();
    act(() => {
      window.dispatchEvent(new CustomEvent("qm-insert-text", { detail: { text: "Inserted." } }));
    });
    expect(mainEd.state.doc.textContent).toContain("Inserted.");
    expect(sideEd.state.doc.toJSON()).toEqual(before);
  });

  it("has the focus of a new note before the keys typed while it was made are let go", async () => {
    const old = document.body.appendChild(document.createElement("div"));
    old.contentEditable = "true";
    old.tabIndex = 0;
    old.focus();
    holdTypedKeys();
    for (const key of ["h", "i"]) old.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
    askCaretInNewNote("New.md");
    // Where the focus is when the held keys land: a key pressed just after follows it.
    const focusAtHandover: (Element | null)[] = [];
    const { view } = setup({ rel: "New.md", text: "# New\n", onDirty: () => focusAtHandover.push(document.activeElement) });
    await waitFor(() => expect(view.container.querySelector(".ProseMirror")?.textContent).toBe("Newhi"));
    expect(focusAtHandover[0]).toBe(view.container.querySelector(".ProseMirror"));
    old.remove();
  });
});

// A note long enough to open in two steps, with accented words, an emoji and a code block
// holding an empty line.
const section = (i: number) =>
  `## Réunion ${i} — café ☕\n\nNotes from the **weekly** meeting with [[Plan|the plan]] and \`code-${i}\`.\n\n- [ ] Draft the summary for Zoë\n  - [x] figures ${i}\n\n\`\`\`js\nconst a${i} = 1;\n\nconst b${i} = 2;\n\`\`\`\n\n`;
const longNote = (() => {
  let text = "---\ntags: [long]\n---\n# Long\n\nFirst words.\n\n";
  for (let i = 0; text.length < kStagedLoadChars + 4096; i++) text += section(i);
  return text + "Last words.\n";
})();

// A reference definition reaches across the whole note, so this one cannot be loaded in pieces.
const uncuttableNote = "[ref]: https://example.org/r\n\n" + longNote;

// A long note takes seconds to parse and draw on a busy machine, past the default limit.
describe("MainEditor opening a long note that loads whole", { timeout: 60_000 }, () => {
  // Each test opens the note afresh: no remembered state or caret from the one before.
  beforeEach(() => clearEditorCaches());

  /** Holds the frame callbacks back, so the whole load waits until the test lets it run. */
  function holdFrames() {
    const frames: FrameRequestCallback[] = [];
    const spy = vi.spyOn(window, "requestAnimationFrame").mockImplementation((f) => frames.push(f));
    return {
      async release() {
        spy.mockRestore();
        act(() => frames.splice(0).forEach((f) => f(0)));
        await act(() => new Promise((r) => setTimeout(r, 0)));
      },
      restore: () => spy.mockRestore(),
    };
  }

  async function openLong(overrides: Partial<MainEditorProps> = {}) {
    const frames = holdFrames();
    const opened = setup({ rel: "Long.md", text: uncuttableNote, ...overrides });
    let ed: Editor | undefined;
    await waitFor(() => {
      ed = (opened.view.container.querySelector(".ProseMirror") as unknown as { editor?: Editor } | null)?.editor;
      expect(ed?.view.dom.getAttribute("aria-busy")).toBe("true");
    });
    return { ...opened, ed: ed!, frames };
  }

  it("shows the start read-only, then loads the whole note, which it writes back byte for byte", async () => {
    const { ed, frames, store } = await openLong();
    expect(ed.isEditable).toBe(false);
    expect(ed.state.doc.textContent).toContain("First words.");
    expect(ed.state.doc.textContent).not.toContain("Last words.");
    await frames.release();
    expect(ed.isEditable).toBe(true);
    expect(ed.view.dom.hasAttribute("aria-busy")).toBe(false);
    expect(ed.state.doc.lastChild?.textContent).toBe("Last words.");
    // Undo never brings the preview back in place of the note.
    expect(ed.can().undo()).toBe(false);
    act(() => typeAtEndOf(ed, "Last words.", "!"));
    act(() => store.flush?.());
    expect(store.text).toBe(uncuttableNote.replace("Last words.", "Last words.!"));
  });

  it("writes nothing when the note is changed, saved, blurred or closed before it is loaded whole", async () => {
    const { props, store, view, frames, ed } = await openLong();
    act(() => {
      // A change made to the preview (find and replace can reach it) is not the note's either.
      ed.commands.insertContentAt(1, "x");
      store.flush?.();
      window.dispatchEvent(new Event("blur"));
    });
    view.unmount();
    await frames.release();
    expect(props.onContent).not.toHaveBeenCalled();
    expect(props.onSave).not.toHaveBeenCalled();
    expect(store.text).toBe(uncuttableNote);
  });

  it("loads the newer text when the note changes on disk before it is loaded whole", async () => {
    const { ed, frames, store, view, props } = await openLong();
    const changed = uncuttableNote.replace("Last words.", "Changed last words.");
    view.rerender(<MainEditor {...props} text={changed} />);
    await frames.release();
    expect(ed.state.doc.lastChild?.textContent).toBe("Changed last words.");
    act(() => typeAtEndOf(ed, "Changed last words.", "!"));
    act(() => store.flush?.());
    expect(store.text).toBe(changed.replace("Changed last words.", "Changed last words.!"));
  });

  it("takes a jump asked for with the opening once the whole note is there", async () => {
    const onJumpConsumed = vi.fn();
    const pendingJump = { rel: "Long.md", needle: "Last words", snippet: "Last words.", line: 1 };
    const { ed, frames } = await openLong({ pendingJump, onJumpConsumed });
    expect(onJumpConsumed).not.toHaveBeenCalled();
    await frames.release();
    expect(onJumpConsumed).toHaveBeenCalledTimes(1);
    expect(ed.state.selection.$from.parent.textContent).toBe("Last words.");
  });

  it("keeps text inserted before the note is loaded whole, with all of the note", async () => {
    // The caret comes back at the end of the note, where the text goes.
    rememberPosition("Long.md", { scrollTop: 0, from: longNote.length, to: longNote.length });
    const { ed, frames, store } = await openLong();
    try {
      act(() => {
        window.dispatchEvent(new CustomEvent("qm-insert-text", { detail: { text: "Inserted early." } }));
      });
      expect(ed.isEditable).toBe(true);
      expect(ed.state.doc.textContent).toContain("Last words.");
      act(() => store.flush?.());
      expect(store.text).toBe(uncuttableNote + "\nInserted early.\n");
    } finally {
      frames.restore();
    }
  });
});

describe("MainEditor opening a long note in pieces", { timeout: 60_000 }, () => {
  const wasOn = piecewiseLoad.on;
  beforeEach(() => {
    clearEditorCaches();
    piecewiseLoad.on = true;
  });
  afterEach(() => {
    piecewiseLoad.on = wasOn;
  });

  async function openInPieces(overrides: Partial<MainEditorProps> = {}) {
    const opened = setup({ rel: "Long.md", text: longNote, ...overrides });
    let ed: Editor | undefined;
    await waitFor(() => {
      ed = (opened.view.container.querySelector(".ProseMirror") as unknown as { editor?: Editor } | null)?.editor;
      expect(ed?.state.doc.textContent).toContain("First words.");
    });
    // Whole: every block is in the editor, those far below the view held until it nears them.
    const whole = () =>
      waitFor(() => expect([ed!.view.dom.hasAttribute("aria-busy"), ed!.view.dom.hasAttribute("data-qm-held")]).toEqual([false, false]), { timeout: 20_000 });
    return { ...opened, ed: ed!, whole };
  }

  it("can be edited from its first piece, keeps what is typed meanwhile and writes it once whole", async () => {
    const { ed, store, props, whole } = await openInPieces();
    expect(ed.isEditable).toBe(true);
    expect(ed.state.doc.textContent).not.toContain("Last words.");
    act(() => typeAtEndOf(ed, "First words.", " Typed early."));
    // The note is not whole yet: nothing is written from a part of it.
    act(() => store.flush?.());
    expect(props.onContent).not.toHaveBeenCalled();
    await whole();
    expect(ed.state.doc.lastChild?.textContent).toBe("Last words.");
    expect(ed.view.dom.hasAttribute("data-qm-held")).toBe(false);
    // Undo takes back the typing, never the pieces.
    await waitFor(() => expect(props.onContent).toHaveBeenCalled(), { timeout: 5_000 });
    expect(store.text).toBe(longNote.replace("First words.", "First words. Typed early."));
    act(() => void ed.commands.undo());
    expect(ed.state.doc.lastChild?.textContent).toBe("Last words.");
    expect(ed.state.doc.textContent).not.toContain("Typed early.");
  });

  it("keeps a block made in the first piece on show while the rest waits to be drawn", async () => {
    const { ed, whole } = await openInPieces();
    const shown = () => [...ed.view.dom.children].filter((el) => !el.hasAttribute("data-qm-held-block")).length;
    act(() => typeAtEndOf(ed, "First words.", " Typed early."));
    const before = shown();
    act(() => void ed.commands.splitBlock());
    expect(shown()).toBe(before + 1);
    await whole();
    // Whole, the blocks below the view stay held until the view nears them (this page lays out
    // nothing) or the selection goes there.
    expect(shown()).toBe(before + 1);
    // The caret at the end draws the blocks around it, and leaves those between held.
    act(() => void ed.commands.focus("end"));
    expect(ed.view.dom.lastElementChild?.hasAttribute("data-qm-held-block")).toBe(false);
    expect(shown()).toBeLessThan(ed.view.dom.children.length);
  });

  it("writes an unchanged note back byte for byte, and an edit as the edit alone", async () => {
    const { ed, store, whole } = await openInPieces();
    await whole();
    act(() => typeAtEndOf(ed, "Last words.", "!"));
    act(() => store.flush?.());
    expect(store.text).toBe(longNote.replace("Last words.", "Last words.!"));
  });

  it("closed with edits before it is whole, writes the whole note with them", async () => {
    const { ed, store, view, props } = await openInPieces();
    act(() => typeAtEndOf(ed, "First words.", " Typed early."));
    view.unmount();
    expect(props.onSave).toHaveBeenCalled();
    expect(store.text).toBe(longNote.replace("First words.", "First words. Typed early."));
  });

  it("closed unchanged before it is whole, writes nothing", async () => {
    const { view, props } = await openInPieces();
    view.unmount();
    await new Promise((r) => setTimeout(r, 50));
    expect(props.onContent).not.toHaveBeenCalled();
    expect(props.onSave).not.toHaveBeenCalled();
    // Nothing of it stays held back from the page.
    expect(document.querySelector("[data-qm-held]")).toBeNull();
  });

  it("finishes the load for a search asked for meanwhile, which then finds what lies in the rest", async () => {
    const { ed } = await openInPieces();
    act(() => void ed.commands.setFind("Last words"));
    await waitFor(() => expect(findState(ed.state).matches).toHaveLength(1));
    expect(ed.view.dom.hasAttribute("aria-busy")).toBe(false);
    expect(ed.view.dom.hasAttribute("data-qm-held")).toBe(false);
  });

  it("finishes the load when all of the note is selected meanwhile, so that all of it is selected", async () => {
    const { ed } = await openInPieces();
    act(() => {
      const key = new KeyboardEvent("keydown", { key: "a", ctrlKey: true, bubbles: true, cancelable: true });
      ed.view.dom.dispatchEvent(key);
    });
    expect(ed.view.dom.hasAttribute("aria-busy")).toBe(false);
    expect(ed.state.doc.lastChild?.textContent).toBe("Last words.");
  });

  it("left and opened again unchanged, loads in pieces again; left with an edit, comes back whole with its undo", async () => {
    const first = await openInPieces();
    await first.whole();
    first.view.unmount();
    // Nothing to undo: its state is not drawn in one go, which for a long note takes seconds.
    const again = await openInPieces();
    expect([again.ed.isEditable, again.ed.view.dom.hasAttribute("data-qm-held")]).toEqual([true, true]);
    await again.whole();
    act(() => typeAtEndOf(again.ed, "Last words.", "!"));
    act(() => again.store.flush?.());
    const edited = again.store.text;
    again.view.unmount();
    const back = setup({ rel: "Long.md", text: edited });
    await waitFor(() => {
      const ed = (back.view.container.querySelector(".ProseMirror") as unknown as { editor?: Editor } | null)?.editor;
      expect(ed?.state.doc.lastChild?.textContent).toBe("Last words.!");
      expect(ed?.can().undo()).toBe(true);
    });
  });

  it("takes a jump asked for with the opening once the whole note is there", async () => {
    const onJumpConsumed = vi.fn();
    const pendingJump = { rel: "Long.md", needle: "Last words", snippet: "Last words.", line: 1 };
    const { ed, whole } = await openInPieces({ pendingJump, onJumpConsumed });
    expect(onJumpConsumed).not.toHaveBeenCalled();
    await whole();
    await waitFor(() => expect(onJumpConsumed).toHaveBeenCalledTimes(1));
    expect(ed.state.selection.$from.parent.textContent).toBe("Last words.");
  });
});
