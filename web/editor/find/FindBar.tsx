import type { Editor } from "@tiptap/core";
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent } from "react";
import { editorHost } from "../host";
import { findState } from "./findReplace";
import {
  buildFindPattern,
  firstMatchAfter,
  replacementFor,
  searchText,
  stepIndex,
  type FindOptions,
  type Match,
  type MatchList,
} from "./pattern";
import { findText as t } from "./strings";
import "./find.css";

export interface FindBarProps {
  editor: Editor | null;
  /** The Markdown source text area is shown instead of the rich editor. */
  rawMode: boolean;
  /** The note's raw text, searched in source mode. */
  rawText: string;
  /** Stores a source-mode replacement as the note's text and schedules the autosave. */
  onRawEdit(text: string): void;
}

interface Status {
  count: number;
  current: number;
  error: string | null;
  capped: boolean;
}

const kMaxSelectionQuery = 120;
const optionToggles: [keyof FindOptions, "matchCase" | "wholeWord" | "regex", string][] = [
  ["caseSensitive", "matchCase", "Aa"],
  ["wholeWord", "wholeWord", "W"],
  ["regex", "regex", ".*"],
];
const noMatches: MatchList = { matches: [], capped: false };
const mirroredStyles = [
  "boxSizing",
  "width",
  "fontFamily",
  "fontSize",
  "fontWeight",
  "lineHeight",
  "letterSpacing",
  "padding",
  "border",
  "whiteSpace",
  "wordBreak",
  "overflowWrap",
  "tabSize",
] as const;

function richStatus(editor: Editor | null): Status {
  if (!editor || editor.isDestroyed) return { count: 0, current: -1, error: null, capped: false };
  const s = findState(editor.state);
  return { count: s.matches.length, current: s.current, error: s.error, capped: s.capped };
}

/** Vertical offset of a character of a text area, measured on a hidden copy with its metrics. */
function offsetInTextArea(area: HTMLTextAreaElement, index: number): number {
  const style = getComputedStyle(area);
  const mirror = document.createElement("div");
  for (const name of mirroredStyles) mirror.style[name] = style[name];
  Object.assign(mirror.style, { position: "absolute", visibility: "hidden", top: "0", left: "-99999px", overflow: "hidden" });
  mirror.textContent = area.value.slice(0, index);
  const marker = document.createElement("span");
  marker.textContent = "\u200b";
  mirror.append(marker);
  document.body.append(mirror);
  const top = marker.offsetTop;
  mirror.remove();
  return top;
}

function showInTextArea(area: HTMLTextAreaElement, m: Match): void {
  area.setSelectionRange(m.from, m.to);
  const container = area.closest<HTMLElement>(".qm-editor-scroll");
  if (!container) return;
  const y =
    area.getBoundingClientRect().top - container.getBoundingClientRect().top + container.scrollTop + offsetInTextArea(area, m.from);
  const top = container.scrollTop;
  const height = container.clientHeight;
  if (y < top + 80 || y > top + height - 100) container.scrollTop = Math.max(0, y - 0.35 * height);
}

/** The find bar above the note: rich editor matches through the plug-in, source mode on its own. */
export function FindBar({ editor, rawMode, rawText, onRawEdit }: FindBarProps) {
  const store = editorHost().findStore;
  const find = useSyncExternalStore(store.subscribe, store.getState);
  const anchorRef = useRef<HTMLDivElement>(null);
  const findRef = useRef<HTMLInputElement>(null);
  const replaceRef = useRef<HTMLInputElement>(null);
  const [replacement, setReplacement] = useState("");
  const [rich, setRich] = useState<Status>(() => richStatus(editor));
  const [rawCurrent, setRawCurrent] = useState(-1);
  const rawAfter = useRef<number | null>(null);

  const { findOpen: open, findQuery: query, findOptions: options } = find;
  const pattern = useMemo(() => buildFindPattern(query, options), [query, options]);
  const rawList = useMemo(
    () => (rawMode && open && pattern.pattern ? searchText(rawText, pattern.pattern) : noMatches),
    [rawMode, open, pattern, rawText],
  );

  const textArea = useCallback(
    () => anchorRef.current?.closest(".qm-editor-scroll")?.querySelector<HTMLTextAreaElement>("textarea.qm-raw-editor") ?? null,
    [],
  );

  // Opening (also again while open): a short one-line selection becomes the query.
  useEffect(() => {
    if (!open) return;
    let selected = "";
    const area = textArea();
    if (rawMode && area) selected = area.value.slice(area.selectionStart, area.selectionEnd);
    else if (editor && !editor.isDestroyed) {
      const { from, to } = editor.state.selection;
      selected = editor.state.doc.textBetween(from, to, "\n");
    }
    const taken = selected.length > 0 && selected.length <= kMaxSelectionQuery && !/[\r\n]/.test(selected);
    if (taken) store.getState().setFindQuery(selected);
    const frame = requestAnimationFrame(() => {
      const s = store.getState();
      if (s.findReplaceOpen && !taken && s.findQuery) replaceRef.current?.focus();
      else {
        findRef.current?.focus();
        findRef.current?.select();
      }
    });
    return () => cancelAnimationFrame(frame);
    // Runs on each request to open; the selection is read at that moment.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, find.findTick]);

  // Rich mode: the plug-in follows the query, the options and whether the bar is open.
  useEffect(() => {
    if (!editor || editor.isDestroyed) return;
    if (!open || rawMode) {
      // A fresh editor has nothing to clear: a transaction for nothing would hold its first draw.
      const held = findState(editor.state);
      if (held.query || held.matches.length > 0 || held.error) editor.commands.clearFind();
      return;
    }
    editor.commands.setFind(query, options);
    if (query) editor.commands.findReveal();
  }, [editor, open, rawMode, query, options]);

  useEffect(() => {
    if (!editor) return;
    // Every keystroke is a transaction: the bar draws again only when its figures change.
    const read = () => {
      const next = richStatus(editor);
      setRich((prev) =>
        prev.count === next.count && prev.current === next.current && prev.error === next.error && prev.capped === next.capped ? prev : next,
      );
    };
    read();
    editor.on("transaction", read);
    return () => {
      editor.off("transaction", read);
    };
  }, [editor]);

  // Source mode: a new search starts at the text area's caret.
  useEffect(() => {
    if (!rawMode || !open) return;
    const area = textArea();
    const index = Math.min(firstMatchAfter(rawList.matches, area?.selectionStart ?? 0), rawList.matches.length - 1);
    setRawCurrent(index);
    if (query && index >= 0 && area) showInTextArea(area, rawList.matches[index]);
    // The text changing on its own does not restart the search (see below).
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rawMode, open, pattern]);

  useEffect(() => {
    const after = rawAfter.current;
    if (after === null) {
      setRawCurrent((c) => Math.min(c, rawList.matches.length - 1));
      return;
    }
    rawAfter.current = null;
    const found = rawList.matches.findIndex((m) => m.from >= after);
    const index = rawList.matches.length ? (found < 0 ? 0 : found) : -1;
    setRawCurrent(index);
    if (index < 0) return;
    const frame = requestAnimationFrame(() => {
      const area = textArea();
      if (area) showInTextArea(area, rawList.matches[index]);
    });
    return () => cancelAnimationFrame(frame);
  }, [rawList, textArea]);

  const status: Status = rawMode
    ? { count: rawList.matches.length, current: rawCurrent, error: pattern.error, capped: rawList.capped }
    : rich;

  const step = useCallback(
    (direction: 1 | -1) => {
      if (!rawMode) {
        editor?.commands.findStep(direction);
        return;
      }
      const index = stepIndex(rawCurrent, direction, rawList.matches.length);
      if (index < 0) return;
      setRawCurrent(index);
      const area = textArea();
      if (area) showInTextArea(area, rawList.matches[index]);
    },
    [editor, rawMode, rawCurrent, rawList, textArea],
  );

  const close = useCallback(() => {
    store.getState().closeFind();
    if (rawMode) textArea()?.focus();
    else editor?.commands.focus();
  }, [store, rawMode, editor, textArea]);

  const replaceOne = () => {
    if (!rawMode) {
      if (editor?.commands.replaceCurrent(replacement)) editor.commands.findReveal();
      return;
    }
    const m = rawList.matches[rawCurrent];
    if (!m || !pattern.pattern) return;
    const text = replacementFor(rawText.slice(m.from, m.to), pattern.pattern, replacement, options.regex);
    rawAfter.current = m.from + text.length;
    onRawEdit(rawText.slice(0, m.from) + text + rawText.slice(m.to));
  };

  const replaceEvery = () => {
    // The buttons turn disabled once nothing is left to replace; the focus stays in the bar.
    replaceRef.current?.focus();
    if (!rawMode) {
      editor?.commands.replaceAll(replacement);
      return;
    }
    if (!rawList.matches.length || !pattern.pattern) return;
    let text = rawText;
    for (let i = rawList.matches.length - 1; i >= 0; i--) {
      const m = rawList.matches[i];
      text = text.slice(0, m.from) + replacementFor(text.slice(m.from, m.to), pattern.pattern, replacement, options.regex) + text.slice(m.to);
    }
    rawAfter.current = 0;
    onRawEdit(text);
  };

  // Escape and F3 with the focus in the note (outside the bar) act on the open bar.
  useEffect(() => {
    const area = anchorRef.current?.closest<HTMLElement>(".qm-editor-scroll");
    if (!open || !area) return;
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.defaultPrevented || (event.target instanceof Node && anchorRef.current?.contains(event.target))) return;
      if (event.key === "Escape") {
        event.preventDefault();
        close();
      } else if (event.key === "F3") {
        event.preventDefault();
        step(event.shiftKey ? -1 : 1);
      }
    };
    area.addEventListener("keydown", onKey);
    return () => area.removeEventListener("keydown", onKey);
  }, [open, close, step]);

  const onBarKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const inReplace = event.target === replaceRef.current;
    if (event.key === "Escape") {
      event.preventDefault();
      close();
    } else if (event.key === "F3") {
      event.preventDefault();
      step(event.shiftKey ? -1 : 1);
    } else if (event.key === "Enter" && !(event.target instanceof HTMLButtonElement)) {
      event.preventDefault();
      if (event.shiftKey) step(-1);
      else if (inReplace) replaceOne();
      else step(1);
    }
  };

  let statusText = "";
  if (status.error) statusText = t("invalid");
  else if (query && status.count === 0) statusText = t("noResults");
  else if (query) statusText = t("count", { current: status.current + 1, total: `${status.count}${status.capped ? "+" : ""}` });
  const noMatch = status.count === 0;
  const cannotReplace = noMatch || status.error !== null;

  return (
    <div className="qm-find-anchor" ref={anchorRef}>
      {open && (
        <div className="qm-find" role="search" aria-label={t("findInNote")} onKeyDown={onBarKey}>
          <div className="qm-find__row">
            <button
              type="button"
              className="qm-find__disclose"
              aria-label={t("showReplace")}
              title={t("showReplaceTip")}
              aria-expanded={find.findReplaceOpen}
              onClick={() => store.getState().setFindReplaceOpen(!find.findReplaceOpen)}
            >
              {find.findReplaceOpen ? "▾" : "▸"}
            </button>
            <input
              ref={findRef}
              className="qm-find__field"
              placeholder={t("findInNote")}
              aria-label={t("find")}
              spellCheck={false}
              aria-invalid={status.error !== null}
              value={query}
              onChange={(e) => store.getState().setFindQuery(e.target.value)}
            />
            <span className="qm-find__status" role="status" title={status.error ?? undefined}>
              {statusText}
            </span>
            {optionToggles.map(([option, label, text]) => (
              <button
                key={option}
                type="button"
                className="qm-find__toggle"
                aria-pressed={options[option]}
                aria-label={t(label)}
                title={t(label)}
                onClick={() => store.getState().setFindOptions({ [option]: !options[option] })}
              >
                {text}
              </button>
            ))}
            <button type="button" aria-label={t("previous")} title={t("previousTip")} disabled={noMatch} onClick={() => step(-1)}>
              ↑
            </button>
            <button type="button" aria-label={t("next")} title={t("nextTip")} disabled={noMatch} onClick={() => step(1)}>
              ↓
            </button>
            <button type="button" aria-label={t("close")} title={t("closeTip")} onClick={close}>
              ×
            </button>
          </div>
          {find.findReplaceOpen && (
            <div className="qm-find__row">
              <input
                ref={replaceRef}
                className="qm-find__field"
                placeholder={t("replaceWith")}
                aria-label={t("replaceWith")}
                spellCheck={false}
                value={replacement}
                onChange={(e) => setReplacement(e.target.value)}
              />
              <button type="button" title={t("replaceTip")} disabled={cannotReplace} onClick={replaceOne}>
                {t("replace")}
              </button>
              <button type="button" title={t("allTip")} disabled={cannotReplace} onClick={replaceEvery}>
                {t("all")}
              </button>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
