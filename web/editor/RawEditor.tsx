import { useEffect, useLayoutEffect, useRef, type MutableRefObject } from "react";
import { applyFormatToText, type FormatCommand } from "./formatCommands";
import { t } from "./strings";

/** A caret in the source: its selection in the text it was made for. */
export interface RawCaret {
  text: string;
  start: number;
  end: number;
}

export interface RawEditorProps {
  text: string;
  spellcheck: boolean;
  wordWrap: boolean;
  onEdit(text: string): void;
  /** A caret to show, with the focus, once the text area holds its text; taken when shown. */
  caretToShow?: MutableRefObject<RawCaret | null>;
  /** Told the caret as the text area goes away (back to the rich editor). */
  onLeave?(caret: RawCaret): void;
}

/** Shows the caret asked for when the text area holds the text it was made for; true when shown. */
export function showRawCaret(el: HTMLTextAreaElement, ask: MutableRefObject<RawCaret | null> | undefined): boolean {
  const caret = ask?.current;
  if (!caret || el.value !== caret.text) return false;
  ask.current = null;
  el.setSelectionRange(caret.start, caret.end);
  el.focus();
  return true;
}

/** The note's Markdown source in a plain text area, with the format commands as line edits. */
export function RawEditor({ text, spellcheck, wordWrap, onEdit, caretToShow, onLeave }: RawEditorProps) {
  const ref = useRef<HTMLTextAreaElement>(null);
  const onLeaveRef = useRef(onLeave);
  onLeaveRef.current = onLeave;
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
    // The text handed over on the way in may arrive a render after the text area.
    showRawCaret(el, caretToShow);
  }, [text, caretToShow]);

  useLayoutEffect(() => {
    const el = ref.current;
    return () => {
      if (el) onLeaveRef.current?.({ text: el.value, start: el.selectionStart, end: el.selectionEnd });
    };
  }, []);

  useEffect(() => {
    const onFormat = (e: Event) => {
      const el = ref.current;
      const command = (e as CustomEvent<{ command: FormatCommand }>).detail?.command;
      if (!el || !command) return;
      const r = applyFormatToText(command, el.value, el.selectionStart, el.selectionEnd);
      if (!r) return;
      onEdit(r.value);
      requestAnimationFrame(() => {
        el.focus();
        el.setSelectionRange(r.start, r.end);
      });
    };
    window.addEventListener("qm-format", onFormat);
    return () => window.removeEventListener("qm-format", onFormat);
  }, [onEdit]);

  return (
    <textarea
      ref={ref}
      className="qm-raw-editor"
      aria-label={t("markdownSource")}
      spellCheck={spellcheck}
      wrap={wordWrap ? "soft" : "off"}
      value={text}
      onChange={(e) => onEdit(e.target.value)}
      onKeyDown={(e) => {
        if (e.key !== "Tab" || e.shiftKey || e.ctrlKey || e.altKey) return;
        e.preventDefault();
        const el = e.currentTarget;
        const s = el.selectionStart;
        onEdit(el.value.slice(0, s) + "  " + el.value.slice(el.selectionEnd));
        requestAnimationFrame(() => el.setSelectionRange(s + 2, s + 2));
      }}
    />
  );
}
