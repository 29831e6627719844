import { EditorContent, useEditor, type Editor } from "@tiptap/react";
import type { JSONContent } from "@tiptap/core";
import { EditorState, TextSelection, type Transaction } from "@tiptap/pm/state";
import { undoDepth } from "@tiptap/pm/history";
import type { Node as PmNode, Slice } from "@tiptap/pm/model";
import { useCallback, useEffect, useRef, useState, type CSSProperties } from "react";
import { caretAtEnd, pressIsBelowLastBlock } from "./caretAtEnd";
import { documentToMarkdown } from "./documentToMarkdown";
import { adoptEditorState } from "./adoptState";
import { blockJsonCache } from "./blockJson";
import { markLongNote } from "./longNote";
import { dropEditorStates, recallPosition, rememberPosition, storeEditorState, takeEditorState } from "./editorCaches";
import { activeFormats, applyFormatCommand, type FormatCommand } from "./formatCommands";
import { FindBar } from "./find/FindBar";
import { findReplaceKey } from "./find/findReplace";
import type { FindOptions } from "./find/pattern";
import { dropHeldKeys, focusIsFree, putAskedCaret, takeCaretAsk } from "./focus/newNoteCaret";
import { caretOutOfHiddenTitle } from "./focus/caretOutOfTitle";
import { releaseHeldKeys } from "../app/ui/heldKeys";
import { docPosAt, readForCaret, sourceOffsetAt } from "./sourceCaret";
import { useFocusMode } from "./focus/useFocusMode";
import { editorHost } from "./host";
import { prepareImageFile } from "./imageSource";
import { findHeading, findJumpTarget } from "./jump";
import { openLinkHref } from "./linkFollowing";
import { looksLikeMarkdown } from "./looksLikeMarkdown";
import { BubbleToolbar } from "./menus/BubbleToolbar";
import { useSlashMenu } from "./menus/SlashMenu";
import { markdownToDocument } from "./markdownToDocument";
import { RawEditor, showRawCaret, type RawCaret } from "./RawEditor";
import { previewPrefix } from "./stagedLoad";
import { loadPieces, piecewiseLoad } from "./loadPieces";
import { dispatchKeepingSelection } from "./keepSelection";
import { drawHeldBlocksEmpty, holdBackBlocks } from "./holdBack";
import { LoadPace, runSlice, type LoadSteps } from "./loadPace";
import { kLongPasteChars, pasteInShares, plainTextSlice, type PendingPaste } from "./longPaste";
import { keyBlockBy, type SourceBlock } from "./sourceMap";
import { useEditorContextMenu } from "./contextMenu/useEditorContextMenu";
import { TaskDetailsTrigger } from "./TaskDetailsTrigger";
import { NoteHeader } from "./header/NoteHeader";
import { isLinedPage, PageBackground, useNotePageStyle } from "./header/PageBackground";
import { TableToolbar } from "./tables/TableToolbar";
import { flashHighlightKey } from "./schema/flashHighlight";
import { editorExtensions } from "./schema/extensions";
import { makeEditorsCheaply, prepareEditors } from "./schema/madeOnce";
import type { SourceMap } from "./sourceMap";
import { t } from "./strings";
import "./editor.css";

export const kSerializeDelayMs = 250;
makeEditorsCheaply();
// The first note's editor is made quicker for the parts made while the page starts and waits.
if (typeof requestIdleCallback === "function") {
  requestIdleCallback(() => prepareEditors(editorExtensions), { timeout: 2000 });
}

const kDefaultAutosaveMs = 600;
const kPlainPasteWindowMs = 400;
const kFlashMs = 1800;
const kLoadMeta = "qmLoad";
// How long one slice of a long note's load may keep the page from input: with the drawing of
// what it appended in the frame after it, well within the tenth of a second a key may wait.
const kLoadSliceMs = 40;

export interface EditorSettings {
  autosaveMs: number;
  fontSize: number;
  blockSpacing: number;
  spellcheck: boolean;
  wordWrap: boolean;
  focusParagraph: boolean;
  typewriterScroll: boolean;
}

export interface PendingJump {
  rel: string;
  needle: string;
  snippet: string;
  line: number;
}

export interface MainEditorProps {
  /** The note's vault-relative path; mount a new instance (keyed by it) per note. */
  rel: string;
  /** The note's text with LF line ends and without a byte-order mark. */
  text: string;
  rawMode?: boolean;
  settings?: Partial<EditorSettings>;
  /** Whether the store's active note is still this one. */
  isActiveNote(): boolean;
  /** A disk conflict of the kind "deleted" stands: no autosave. */
  deletedOnDisk?(): boolean;
  onDirty(): void;
  /** Hands the serialised text to the store, marked dirty. */
  onContent(text: string): void;
  onSave(): Promise<void>;
  registerFlush(flush: (() => void) | null): void;
  pendingJump?: PendingJump | null;
  onJumpConsumed?(): void;
  pendingHeading?: { rel: string; heading: string } | null;
  onHeadingConsumed?(): void;
  /** Present for a handwriting page: shows the drawing page instead of the text. */
  onSwitchToCanvas?(): void;
  /** The narrow layout has no bubble menu. */
  narrow?: boolean;
  /**
   * Whether the window-wide editor events (formatting, inserted text, drawings, heading jumps)
   * reach this instance; they are meant for the active note's editor only, so a second editor
   * beside it (the split pane) turns them off.
   */
  windowEvents?: boolean;
}

const noteName = (rel: string) => (rel.split("/").pop() ?? rel).replace(/\.md$/i, "");
const collapse = (s: string) => s.replace(/\s+/g, " ").trim().toLowerCase();

function clampSelection(editor: Editor, from: number, to: number): void {
  const size = editor.state.doc.content.size;
  const sel = TextSelection.between(
    editor.state.doc.resolve(Math.max(0, Math.min(from, size))),
    editor.state.doc.resolve(Math.max(0, Math.min(to, size))),
  );
  editor.view.dispatch(editor.state.tr.setSelection(sel).setMeta(kLoadMeta, true).setMeta("addToHistory", false));
}

function nonEmptyBlocks(doc: JSONContent): JSONContent[] {
  return (doc.content ?? []).filter((n) => !(n.type === "paragraph" && !n.content?.length));
}

export function MainEditor(props: MainEditorProps) {
  const propsRef = useRef(props);
  propsRef.current = props;
  const settings = { autosaveMs: kDefaultAutosaveMs, fontSize: 17, blockSpacing: 1, spellcheck: true, wordWrap: true, focusParagraph: false, typewriterScroll: false, ...props.settings };
  const settingsRef = useRef(settings);
  settingsRef.current = settings;

  const sourceRef = useRef<SourceMap | null>(null);
  const blockJsonRef = useRef(blockJsonCache());
  const frontRef = useRef("");
  const loadedRef = useRef<string | null>(null);
  const dirtyRef = useRef(false);
  const firstLoadRef = useRef(true);
  const serialTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const pasteRef = useRef<PendingPaste | null>(null);
  const autosaveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const plainPasteUntil = useRef(0);
  const scrollRef = useRef<HTMLDivElement>(null);
  const editorRef = useRef<Editor | null>(null);
  const formatStateRef = useRef("");
  // A load still under way: the text whose full load waits while the editor shows the start of it
  // read-only, or whose pieces are still being drawn; null when the note is loaded whole.
  const stagedRef = useRef<{ text: string; cancel(): void; finish?(): void } | null>(null);
  const [loadCount, setLoadCount] = useState(0);
  const loadTextRef = useRef<(editor: Editor, text: string) => void>(() => {});
  // Draws at once the blocks of a long note held back until the view nears them.
  const heldRef = useRef<(() => void) | null>(null);
  const drawAllHeld = () => {
    heldRef.current?.();
    heldRef.current = null;
  };
  // The caret carried into the Markdown source, and the one it had when it was left.
  const rawCaretIn = useRef<RawCaret | null>(null);
  const rawCaretOut = useRef<RawCaret | null>(null);
  const slash = useSlashMenu(editorRef);
  const slashRef = useRef(slash);
  slashRef.current = slash;

  /** Runs a staged load now: whatever wants the note (an edit, a jump) waits for the whole of it. */
  const finishStagedLoad = useCallback(() => {
    const staged = stagedRef.current;
    const editor = editorRef.current;
    if (!staged || !editor || editor.isDestroyed) return;
    staged.cancel();
    if (staged.finish) return staged.finish();
    stagedRef.current = null;
    loadTextRef.current(editor, staged.text);
    setLoadCount((n) => n + 1);
  }, []);

  const flush = useCallback(() => {
    if (serialTimer.current) clearTimeout(serialTimer.current);
    serialTimer.current = null;
    const editor = editorRef.current;
    // What is written holds the whole of a paste still being applied.
    if (editor && !editor.isDestroyed) pasteRef.current?.finish();
    if (!editor || editor.isDestroyed || stagedRef.current || !dirtyRef.current || !propsRef.current.isActiveNote()) return;
    dirtyRef.current = false;
    const blocks = blockJsonRef.current;
    const text = documentToMarkdown(blocks.docJSON(editor.state.doc), {
      source: sourceRef.current,
      frontmatterBlock: frontRef.current,
      blockKey: blocks.keyOf,
    });
    loadedRef.current = text;
    propsRef.current.onContent(text);
  }, []);

  const save = useCallback(() => {
    if (propsRef.current.deletedOnDisk?.()) return;
    void propsRef.current.onSave();
  }, []);

  const scheduleAutosave = useCallback(() => {
    if (autosaveTimer.current) clearTimeout(autosaveTimer.current);
    autosaveTimer.current = setTimeout(save, settingsRef.current.autosaveMs || kDefaultAutosaveMs);
  }, [save]);

  const updateDuplicateTitle = useCallback((editor: Editor) => {
    const doc = editor.state.doc;
    const first = doc.firstChild;
    const dup =
      doc.childCount >= 2 &&
      first?.type.name === "heading" &&
      first.attrs.level === 1 &&
      collapse(first.textContent) === collapse(noteName(propsRef.current.rel));
    const inside = editor.isFocused && first !== null && editor.state.selection.from <= (first?.nodeSize ?? 0);
    const dom = editor.view.dom as HTMLElement;
    if (dup && !inside) dom.setAttribute("data-duplicate-title", "true");
    else dom.removeAttribute("data-duplicate-title");
  }, []);

  const insertImages = useCallback(async (editor: Editor, files: File[], at: number | null) => {
    let pos = at;
    for (const file of files) {
      try {
        const { name, bytes } = await prepareImageFile(file, "pasted-image.png");
        const rel = await editorHost().attachmentSave(name, bytes);
        const node = editor.schema.nodes.image.create({ src: rel });
        const tr = pos === null ? editor.state.tr.replaceSelectionWith(node) : editor.state.tr.insert(pos, node);
        editor.view.dispatch(tr);
        if (pos !== null) pos += node.nodeSize;
      } catch (err) {
        editorHost().toast("danger", t("addImageFailed"), String((err as Error)?.message ?? err));
      }
    }
  }, []);

  const insertMarkdown = useCallback((editor: Editor, text: string): boolean => {
    const nodes = nonEmptyBlocks(markdownToDocument(text, editorExtensions).doc);
    if (!nodes.length) return false;
    editor.chain().focus().insertContent(nodes).run();
    return true;
  }, []);

  const editor = useEditor({
    extensions: editorExtensions,
    content: "",
    immediatelyRender: false,
    shouldRerenderOnTransaction: false,
    editorProps: {
      scrollMargin: { top: 8, bottom: 8, left: 0, right: 0 },
      scrollThreshold: { top: 8, bottom: 8, left: 0, right: 0 },
      attributes: {
        class: "qm-prose",
        role: "textbox",
        "aria-multiline": "true",
        "aria-label": t("noteBodyFor", { name: noteName(props.rel) }),
        spellcheck: String(settings.spellcheck),
      },
      handleDOMEvents: {
        mousedown: (view, event) => {
          // Below the last block (in its margin or the column's padding): a new line after it.
          if (!stagedRef.current && editorRef.current && pressIsBelowLastBlock(view, event)) {
            event.preventDefault();
            caretAtEnd(editorRef.current);
            return true;
          }
          if (!stagedRef.current || view.editable) return false;
          // A press on the preview loads the note at once and puts the caret where it was meant,
          // so that what is typed next goes into the note.
          finishStagedLoad();
          const at = view.posAtCoords({ left: event.clientX, top: event.clientY });
          if (at) view.dispatch(view.state.tr.setSelection(TextSelection.near(view.state.doc.resolve(at.pos))));
          view.focus();
          event.preventDefault();
          return true;
        },
        click: (_view, event) => {
          if (!(event.ctrlKey || event.metaKey)) return false;
          const a = (event.target as HTMLElement | null)?.closest("a[href]");
          const href = a?.getAttribute("href");
          if (href && openLinkHref(href, propsRef.current.rel)) {
            event.preventDefault();
            return true;
          }
          return false;
        },
      },
      handleKeyDown: (view, event) => {
        const ed = editorRef.current;
        if (ed && (view.dom as HTMLElement).getAttribute("data-duplicate-title") === "true") {
          const { selection, doc } = view.state;
          const first = doc.firstChild;
          const plain = !event.shiftKey && !event.ctrlKey && !event.metaKey && !event.altKey;
          if (
            first &&
            plain &&
            ["ArrowUp", "ArrowLeft", "Backspace"].includes(event.key) &&
            selection.empty &&
            selection.from === first.nodeSize + 1
          ) {
            view.dispatch(view.state.tr.setSelection(TextSelection.create(doc, first.nodeSize - 1)));
            return true;
          }
        }
        // Selecting all of a long note that still loads selects the whole of it, to copy or cut.
        if ((event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey && event.key.toLowerCase() === "a") finishStagedLoad();
        if ((event.ctrlKey || event.metaKey) && event.shiftKey && event.key.toLowerCase() === "v") {
          plainPasteUntil.current = Date.now() + kPlainPasteWindowMs;
        }
        return slashRef.current.handleKey(event);
      },
      handlePaste: (view, event, slice) => {
        const ed = editorRef.current;
        const data = event.clipboardData;
        if (!ed || !data) return false;
        const html = data.getData("text/html");
        const plain = data.getData("text/plain");
        const htmlText = html ? (new DOMParser().parseFromString(html, "text/html").body.textContent ?? "") : "";
        const images = Array.from(data.files).filter((f) => f.type.startsWith("image/"));
        if (images.length && !htmlText.trim() && !plain.trim()) {
          void insertImages(ed, images, null);
          return true;
        }
        const inCode = view.state.selection.$from.parent.type.name === "codeBlock";
        const fromEditor = data.types.includes("vscode-editor-data");
        if (!inCode && Date.now() > plainPasteUntil.current && plain && (!html || fromEditor) && looksLikeMarkdown(plain)) {
          return insertMarkdown(ed, plain);
        }
        if (!inCode && !html && plain.length >= kLongPasteChars && view.state.selection.$from.parent.isTextblock) {
          pasteRef.current?.finish();
          pasteRef.current = pasteInShares(ed, slice, () => {
            pasteRef.current = null;
            if (serialTimer.current) clearTimeout(serialTimer.current);
            serialTimer.current = setTimeout(flush, kSerializeDelayMs);
          });
          return true;
        }
        return false;
      },
      // A long plain text becomes its paragraphs straight away, not through an HTML document of them.
      clipboardTextParser: (text, $context, _plain, view) =>
        (text.length >= kLongPasteChars ? plainTextSlice(view.state.schema, text, $context.marks()) : null) as Slice,
      handleDrop: (view, event) => {
        const ed = editorRef.current;
        const files = Array.from(event.dataTransfer?.files ?? []).filter((f) => f.type.startsWith("image/"));
        if (!ed || !files.length) return false;
        event.preventDefault();
        const at = view.posAtCoords({ left: event.clientX, top: event.clientY });
        void insertImages(ed, files, at ? at.pos : null);
        return true;
      },
    },
    onUpdate: ({ editor: ed, transaction }) => {
      markLongNote(ed.view.dom, ed.state.doc.childCount);
      // The preview of a staged load is never the note: nothing from it is serialised. Edits made
      // while the pieces of a long note are drawn are, once it is whole (see flush).
      if (transaction.getMeta(kLoadMeta) || (stagedRef.current && !ed.isEditable)) return;
      dirtyRef.current = true;
      propsRef.current.onDirty();
      updateDuplicateTitle(ed);
      if (serialTimer.current) clearTimeout(serialTimer.current);
      // A long paste being applied is written once whole.
      if (!pasteRef.current) serialTimer.current = setTimeout(flush, kSerializeDelayMs);
      scheduleAutosave();
      slashRef.current.test(ed);
    },
    onSelectionUpdate: ({ editor: ed }) => {
      updateDuplicateTitle(ed);
      slashRef.current.test(ed);
    },
    onBlur: () => slashRef.current.close(),
    onTransaction: ({ editor: ed }) => {
      const formats = activeFormats(ed).join(",");
      if (formats === formatStateRef.current) return;
      formatStateRef.current = formats;
      window.dispatchEvent(new CustomEvent("qm-format-state", { detail: formats ? formats.split(",") : [] }));
    },
  });
  editorRef.current = editor;

  useEffect(() => {
    if (!editor) return;
    editor.view.dom.setAttribute("spellcheck", String(settings.spellcheck));
  }, [editor, settings.spellcheck]);

  // Before any note is drawn: the blocks a long note holds back are drawn as empty elements.
  useEffect(() => {
    if (editor) drawHeldBlocksEmpty(editor.view);
  }, [editor]);

  // Loading the note's text: parse it, hand the document to the editor, re-key the source map.
  loadTextRef.current = (editor: Editor, text: string) => {
    drawAllHeld();
    const rel = propsRef.current.rel;
    const parsed = markdownToDocument(text, editorExtensions);
    sourceRef.current = parsed.source;
    frontRef.current = parsed.frontmatterBlock;
    dirtyRef.current = false;
    const before = editor.state.selection;
    // Before the new document is drawn, so that a long one is laid out as such from the start.
    markLongNote(editor.view.dom, parsed.doc.content?.length ?? 0);
    const first = firstLoadRef.current;
    firstLoadRef.current = false;
    if (!editor.isEditable) editor.setEditable(true, false);
    editor.view.dom.removeAttribute("aria-busy");
    let kept = false;
    if (first) {
      const cached = takeEditorState(rel, text);
      kept = cached !== null;
      try {
        const state = cached
          ? adoptEditorState(cached, editor.schema, editor.state.plugins)
          : EditorState.create({ doc: editor.schema.nodeFromJSON(parsed.doc), plugins: editor.state.plugins });
        editor.view.updateState(state);
      } catch {
        editor.commands.setContent(parsed.doc, false);
      }
    } else {
      dropEditorStates(rel);
      const node = editor.schema.nodeFromJSON(parsed.doc);
      const tr = editor.state.tr.replaceWith(0, editor.state.doc.content.size, node.content);
      editor.view.dispatch(tr.setMeta("addToHistory", false).setMeta(kLoadMeta, true));
    }
    const source = sourceRef.current;
    if (source && editor.state.doc.childCount === source.blocks.length) {
      const blocks = blockJsonRef.current;
      editor.state.doc.forEach((child, _offset, i) => {
        keyBlockBy(source.blocks[i], () => blocks.keyOf(blocks.blockJSON(child)));
      });
    } else {
      sourceRef.current = null;
    }
    (editor.storage as unknown as Record<string, { noteRel: string | null }>).wikiLink.noteRel = rel;
    loadedRef.current = text;
    const remembered = first ? recallPosition(rel) : null;
    if (remembered) {
      clampSelection(editor, remembered.from, remembered.to);
      requestAnimationFrame(() => {
        if (scrollRef.current) scrollRef.current.scrollTop = remembered.scrollTop;
      });
    } else {
      clampSelection(editor, before.from, before.to);
    }
    updateDuplicateTitle(editor);
    caretOutOfHiddenTitle(editor.view);
    const place = first && propsRef.current.windowEvents !== false ? takeCaretAsk(rel) : null;
    if (place) putAskedCaret(editor, place === "end" || !(kept || remembered));
  };

  // Loading a long note piece by piece: the first piece is there to read and edit at once, the
  // rest is parsed and appended at the end in slices that leave the page free for input between
  // them. Edits made meanwhile stay where they were made; the note is written only once whole.
  const loadInPieces = (editor: Editor, text: string, pieces: string[]) => {
    drawAllHeld();
    const rel = propsRef.current.rel;
    const firstAt = performance.now();
    const firstPart = markdownToDocument(pieces[0], editorExtensions);
    const firstParseMs = performance.now() - firstAt;
    firstLoadRef.current = false;
    frontRef.current = firstPart.frontmatterBlock;
    dirtyRef.current = false;
    const lead = firstPart.source?.lead ?? "";
    const blocks: SourceBlock[] = [];
    let sourceLost = firstPart.source === null;
    if (firstPart.source) blocks.push(...firstPart.source.blocks);
    if (!editor.isEditable) editor.setEditable(true, false);
    editor.view.dom.setAttribute("aria-busy", "true");
    (editor.storage as unknown as Record<string, { noteRel: string | null }>).wikiLink.noteRel = rel;
    editor.view.updateState(EditorState.create({ doc: editor.schema.nodeFromJSON(firstPart.doc), plugins: editor.state.plugins }));
    updateDuplicateTitle(editor);
    // The caret asked for goes in once the note is whole; the keys typed meanwhile wait for it.
    let place = propsRef.current.windowEvents !== false ? takeCaretAsk(rel) : null;
    let next = 1;
    let timer: ReturnType<typeof setTimeout> | null = null;
    // Where the first piece ends, through the edits made in it meanwhile: what lies after it is
    // held back from the page until the note is whole.
    let boundary = editor.state.doc.content.size;
    const held = holdBackBlocks(editor.view);
    const showFirstPiece = () => held.showFirst(editor.state.doc.resolve(Math.min(boundary, editor.state.doc.content.size)).index(0));
    const follow = ({ transaction }: { transaction: Transaction }) => {
      if (transaction.getMeta(kLoadMeta)) return;
      // Any transaction may redraw a block of the first piece, which then needs its mark again.
      if (transaction.docChanged) boundary = transaction.mapping.map(boundary, -1);
      showFirstPiece();
    };
    editor.on("transaction", follow);
    showFirstPiece();
    // Blocks parsed and not yet in the editor, in the note's order.
    let queued: PmNode[] = [];
    const pace = new LoadPace();
    pace.parsed(pieces[0].length, firstParseMs);
    const loaded = () => editor.isDestroyed || (next >= pieces.length && !queued.length);
    const steps: LoadSteps = {
      nextPiece: () => (next < pieces.length ? pieces[next].length : null),
      parse: () => {
        const part = markdownToDocument(pieces[next++], editorExtensions);
        if (!part.source || part.source.lead !== "") sourceLost = true;
        else blocks.push(...part.source.blocks);
        for (const block of part.doc.content ?? []) queued.push(editor.schema.nodeFromJSON(block));
      },
      queued: { count: () => queued.length, size: (index) => queued[index].nodeSize },
      draw: (count) => {
        if (editor.isDestroyed) return void (queued = []);
        const nodes = count >= queued.length ? queued : queued.slice(0, count);
        queued = count >= queued.length ? [] : queued.slice(count);
        const tr = editor.state.tr.insert(editor.state.doc.content.size, nodes);
        dispatchKeepingSelection(editor.view, tr.setMeta("addToHistory", false).setMeta(kLoadMeta, true));
        showFirstPiece();
      },
    };
    const appendPieces = (budgetMs: number) => runSlice(pace, steps, budgetMs);

    const complete = () => {
      completeLoad();
      if (place && !editor.isDestroyed) putAskedCaret(editor, place === "end" || !recallPosition(rel));
      place = null;
    };
    const completeLoad = () => {
      stagedRef.current = null;
      stop();
      if (editor.isDestroyed) return held.release();
      editor.view.dom.removeAttribute("aria-busy");
      if (sourceLost && !dirtyRef.current) {
        // A piece read differently alone: the whole note is read again, as a short note is.
        held.release();
        return loadTextRef.current(editor, text);
      }
      // The blocks held at the end are drawn as the view comes near them or the selection goes
      // there; reading the note anew first draws them all, since the new text replaces them.
      heldRef.current = held.release;
      held.releaseNearView(scrollRef.current);
      if (sourceLost) {
        sourceRef.current = markdownToDocument(text, editorExtensions).source;
        if (sourceRef.current && sourceRef.current.blocks.length !== editor.state.doc.childCount) sourceRef.current = null;
      } else {
        sourceRef.current = { lead, blocks };
      }
      loadedRef.current = text;
      setLoadCount((n) => n + 1);
      if (dirtyRef.current) {
        if (serialTimer.current) clearTimeout(serialTimer.current);
        serialTimer.current = setTimeout(flush, kSerializeDelayMs);
        scheduleAutosave();
        return;
      }
      const remembered = recallPosition(rel);
      if (remembered) {
        clampSelection(editor, remembered.from, remembered.to);
        requestAnimationFrame(() => {
          if (scrollRef.current) scrollRef.current.scrollTop = remembered.scrollTop;
        });
      }
    };

    const step = () => {
      timer = null;
      appendPieces(kLoadSliceMs);
      if (!loaded()) timer = setTimeout(step, 0);
      else complete();
    };
    // The frame callback runs before the first piece is painted; the slices after it.
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(step, 0);
    });
    const stop = () => {
      cancelAnimationFrame(frame);
      if (timer) clearTimeout(timer);
      timer = null;
      editor.off("transaction", follow);
    };
    const cancel = () => {
      stop();
      held.release();
    };
    stagedRef.current = {
      text,
      cancel,
      finish: () => {
        stop();
        appendPieces(Infinity);
        complete();
      },
    };
  };

  // Loading the note's text whenever it changes from outside the editor. A long note shows its
  // start first: editable and then whole piece by piece where it can be cut into pieces, else
  // read-only and loaded whole on the next task, once that start is on screen.
  useEffect(() => {
    if (!editor || props.rawMode || props.text === loadedRef.current) return;
    const prefix = firstLoadRef.current ? previewPrefix(props.text) : null;
    if (prefix === null) {
      loadTextRef.current(editor, props.text);
      return;
    }
    // A note left a moment ago comes back with its state, undo history included, in one go. For
    // a long note that is one task of seconds, so one with nothing to undo loads in pieces again.
    const cached = takeEditorState(propsRef.current.rel, props.text);
    const pieces = !piecewiseLoad.on || (cached && undoDepth(cached) > 0) ? null : loadPieces(props.text);
    if (cached && !pieces) storeEditorState(propsRef.current.rel, props.text, cached);
    if (pieces) {
      loadInPieces(editor, props.text, pieces);
      return () => {
        // Leaving a note with edits in it first makes it whole, so that what is written is the note.
        if (dirtyRef.current) stagedRef.current?.finish?.();
        stagedRef.current?.cancel();
        stagedRef.current = null;
      };
    }
    const preview = markdownToDocument(prefix, editorExtensions).doc;
    drawAllHeld();
    editor.setEditable(false, false);
    editor.view.dom.setAttribute("aria-busy", "true");
    markLongNote(editor.view.dom, preview.content?.length ?? 0);
    editor.view.updateState(EditorState.create({ doc: editor.schema.nodeFromJSON(preview), plugins: editor.state.plugins }));
    let timer: ReturnType<typeof setTimeout> | null = null;
    // The frame callback runs before the preview is painted; the timer after it.
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(finishStagedLoad, 0);
    });
    stagedRef.current = {
      text: props.text,
      cancel: () => {
        cancelAnimationFrame(frame);
        if (timer) clearTimeout(timer);
      },
    };
    return () => {
      stagedRef.current?.cancel();
      stagedRef.current = null;
    };
    // loadInPieces reads everything it needs through refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editor, props.text, props.rawMode, finishStagedLoad]);

  // A note opened from the keyboard in source mode gets the caret at the end of the text area.
  useEffect(() => {
    const p = propsRef.current;
    if (!p.rawMode || p.windowEvents === false || !takeCaretAsk(p.rel)) return;
    const area = focusIsFree() ? scrollRef.current?.querySelector<HTMLTextAreaElement>("textarea.qm-raw-editor") : null;
    if (!area) return dropHeldKeys();
    area.setSelectionRange(area.value.length, area.value.length);
    area.focus();
    releaseHeldKeys(area);
  }, []);

  // Entering raw mode hands pending edits over first, and carries the caret into the source.
  useEffect(() => {
    if (props.rawMode) {
      flush();
      const text = loadedRef.current;
      const ed = editorRef.current;
      rawCaretIn.current = null;
      if (text !== null && ed && !ed.isDestroyed && !stagedRef.current) {
        const read = readForCaret(text, frontRef.current);
        const { from, to } = ed.state.selection;
        rawCaretIn.current = { text, start: sourceOffsetAt(ed.state.doc, from, text, read), end: sourceOffsetAt(ed.state.doc, to, text, read) };
      }
      loadedRef.current = null;
    }
  }, [props.rawMode, flush]);

  // Switching between the rich view and the Markdown source hides the surface that held the caret;
  // the caret moves to the one now shown, unless the focus is elsewhere on the page.
  const shownModeRef = useRef(Boolean(props.rawMode));
  useEffect(() => {
    const raw = Boolean(props.rawMode);
    if (shownModeRef.current === raw) return;
    shownModeRef.current = raw;
    const scroll = scrollRef.current;
    const active = document.activeElement;
    const left = rawCaretOut.current;
    rawCaretOut.current = null;
    if (!scroll || !(active === null || active === document.body || scroll.contains(active))) {
      rawCaretIn.current = null;
      return;
    }
    // The caret stands where it stood in the surface left; the keys typed on the way follow it.
    if (raw) {
      const area = scroll.querySelector<HTMLTextAreaElement>("textarea.qm-raw-editor");
      if (area && !showRawCaret(area, rawCaretIn) && !rawCaretIn.current) area.focus();
      return;
    }
    if (!editor || editor.isDestroyed) return;
    const text = loadedRef.current;
    if (left && text === left.text && !stagedRef.current) {
      const read = { frontmatterBlock: frontRef.current, source: sourceRef.current };
      const doc = editor.state.doc;
      const sel = TextSelection.between(doc.resolve(docPosAt(doc, left.start, text, read)), doc.resolve(docPosAt(doc, left.end, text, read)));
      editor.view.dispatch(editor.state.tr.setSelection(sel).scrollIntoView());
    }
    editor.view.focus();
  }, [props.rawMode, editor]);

  useEffect(() => {
    props.registerFlush(flush);
    const onBlur = () => {
      if (dirtyRef.current) {
        flush();
        save();
      }
    };
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("blur", onBlur);
      const ed = editorRef.current;
      if (dirtyRef.current && propsRef.current.isActiveNote()) {
        flush();
        propsRef.current.onSave().catch((err: unknown) => console.error(t("saveOnCloseFailed"), err));
      }
      if (ed && !ed.isDestroyed && loadedRef.current !== null) {
        storeEditorState(propsRef.current.rel, loadedRef.current, ed.state);
        rememberPosition(propsRef.current.rel, {
          scrollTop: scrollRef.current?.scrollTop ?? 0,
          from: ed.state.selection.from,
          to: ed.state.selection.to,
        });
      }
      if (serialTimer.current) clearTimeout(serialTimer.current);
      if (autosaveTimer.current) clearTimeout(autosaveTimer.current);
      propsRef.current.registerFlush(null);
    };
    // Registered once per instance; the latest props are read through the ref.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [flush, save]);

  // Window events from parts of the interface that hold no reference to the editor.
  useEffect(() => {
    if (!editor || props.windowEvents === false) return;
    const onFormat = (e: Event) => {
      finishStagedLoad();
      const command = (e as CustomEvent<{ command: FormatCommand }>).detail?.command;
      if (command && !propsRef.current.rawMode) applyFormatCommand(editor, command);
    };
    const onInsertText = (e: Event) => {
      const text = String((e as CustomEvent<{ text: string }>).detail?.text ?? "");
      const p = propsRef.current;
      if (p.rawMode) {
        const raw = p.text;
        p.onContent(raw + (raw && !raw.endsWith("\n") ? "\n" : "") + text);
        scheduleAutosave();
        return;
      }
      finishStagedLoad();
      if (!insertMarkdown(editor, text)) editor.chain().focus().insertContent(text).run();
    };
    const onInsertDrawing = () => {
      if (propsRef.current.rawMode) return;
      finishStagedLoad();
      editor.chain().focus().insertContent({ type: "inkBlock", attrs: { raw: JSON.stringify({ v: 1, w: 800, h: 360, s: [] }) } }).run();
    };
    const onJumpHeading = (e: Event) => {
      const d = (e as CustomEvent<{ text: string; index?: number }>).detail;
      if (!d) return;
      finishStagedLoad();
      jumpToHeading(editor, d.text, d.index ?? 0);
    };
    window.addEventListener("qm-format", onFormat);
    window.addEventListener("qm-insert-text", onInsertText);
    window.addEventListener("korvane:insert-drawing", onInsertDrawing);
    window.addEventListener("qm-jump-to-heading", onJumpHeading);
    return () => {
      window.removeEventListener("qm-format", onFormat);
      window.removeEventListener("qm-insert-text", onInsertText);
      window.removeEventListener("korvane:insert-drawing", onInsertDrawing);
      window.removeEventListener("qm-jump-to-heading", onJumpHeading);
    };
  }, [editor, insertMarkdown, scheduleAutosave, finishStagedLoad, props.windowEvents]);

  // A search asked for while a long note still loads looks through the whole note: the load is
  // finished first, then the search made again over all of it.
  useEffect(() => {
    if (!editor) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const onTransaction = ({ transaction }: { transaction: Transaction }) => {
      const meta = transaction.getMeta(findReplaceKey) as { kind?: string; query?: string; options?: FindOptions } | undefined;
      if (meta?.kind !== "set" || !meta.query || !stagedRef.current || timer) return;
      const { query, options } = meta;
      timer = setTimeout(() => {
        timer = null;
        if (editor.isDestroyed || !stagedRef.current) return;
        finishStagedLoad();
        editor.commands.setFind(query, options);
      }, 0);
    };
    editor.on("transaction", onTransaction);
    return () => {
      editor.off("transaction", onTransaction);
      if (timer) clearTimeout(timer);
    };
  }, [editor, finishStagedLoad]);

  // Jumps asked for by search and by link following.
  useEffect(() => {
    const jump = props.pendingJump;
    if (!editor || props.rawMode || !jump || jump.rel !== props.rel || loadedRef.current === null) return;
    props.onJumpConsumed?.();
    const range = findJumpTarget(editor.state.doc, jump.needle, jump.snippet);
    if (range) {
      editor.chain().setTextSelection(range).scrollIntoView().run();
      editor.view.dispatch(editor.state.tr.setMeta(flashHighlightKey, range));
      setTimeout(() => !editor.isDestroyed && editor.view.dispatch(editor.state.tr.setMeta(flashHighlightKey, { clear: true })), kFlashMs);
    } else {
      const n = Math.max(1, props.text.split("\n").length);
      const size = editor.state.doc.content.size;
      const pos = Math.max(1, Math.min(size - 1, Math.round((Math.min(jump.line, n) / n) * size)));
      editor.chain().setTextSelection(pos).scrollIntoView().run();
    }
  }, [editor, props.pendingJump, props.rawMode, props.rel, props.text, props, loadCount]);

  useEffect(() => {
    const pending = props.pendingHeading;
    if (!editor || props.rawMode || !pending || pending.rel !== props.rel || loadedRef.current === null) return;
    props.onHeadingConsumed?.();
    if (pending.heading.trim()) jumpToHeading(editor, pending.heading, 0);
  }, [editor, props.pendingHeading, props.rawMode, props.rel, props, loadCount]);

  const onRawEdit = useCallback(
    (text: string) => {
      propsRef.current.onContent(text);
      scheduleAutosave();
    },
    [scheduleAutosave],
  );

  const contextMenu = useEditorContextMenu({
    editor,
    rawMode: Boolean(props.rawMode),
    noteMarkdown: () => {
      flush();
      return loadedRef.current ?? propsRef.current.text;
    },
  });

  // The page's style marks the column itself: rules asking whether the page holds a background
  // restyled the whole note whenever a block was added to it.
  const pageStyle = useNotePageStyle(props.text);
  const focusClasses = useFocusMode(editor, settings.focusParagraph, settings.typewriterScroll);
  const style = { "--editor-font-size": `${settings.fontSize}px`, "--qm-block-space": String(settings.blockSpacing) } as CSSProperties;
  return (
    <div
      className={`qm-editor-scroll ${focusClasses}`.trim()}
      ref={scrollRef}
      style={style}
      onContextMenu={contextMenu.onContextMenu}
      onClick={contextMenu.onClick}
    >
      <FindBar editor={editor} rawMode={props.rawMode ?? false} rawText={props.text} onRawEdit={onRawEdit} />
      {editor && !props.narrow && !props.rawMode && <BubbleToolbar editor={editor} />}
      <TableToolbar editor={editor} />
      {editor && !props.rawMode && <TaskDetailsTrigger editor={editor} narrow={Boolean(props.narrow)} windowEvents={props.windowEvents !== false} />}
      {slash.menu}
      {contextMenu.menu}
      <NoteHeader rel={props.rel} text={props.text} onSwitchToCanvas={props.onSwitchToCanvas} onTitleDone={() => editorRef.current?.commands.focus()} />
      <div className="qm-editor-doc" hidden={props.rawMode} data-page-style={pageStyle} data-page-lined={isLinedPage(pageStyle) || undefined}>
        <PageBackground pageStyle={pageStyle} fontSize={settings.fontSize} />
        <EditorContent editor={editor} />
      </div>
      {props.rawMode ? (
        <RawEditor
          text={props.text}
          spellcheck={settings.spellcheck}
          wordWrap={settings.wordWrap}
          onEdit={onRawEdit}
          caretToShow={rawCaretIn}
          onLeave={(caret) => (rawCaretOut.current = caret)}
        />
      ) : (
        <div
          className="qm-editor-spacer"
          onMouseDown={(e) => {
            e.preventDefault();
            finishStagedLoad();
            if (editor) caretAtEnd(editor);
          }}
        />
      )}
    </div>
  );
}

function jumpToHeading(editor: Editor, text: string, index: number): void {
  const pos = findHeading(editor.state.doc, text, index);
  if (pos !== null) editor.chain().focus().setTextSelection(pos).scrollIntoView().run();
}
