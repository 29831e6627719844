import { useEffect, useLayoutEffect, useRef } from "react";
import { applyFormatToText, type FormatCommand } from "./formatCommands";
import { t } from "./strings";

export interface RawEditorProps {
  text: string;
  spellcheck: boolean;
  wordWrap: boolean;
  onEdit(text: string): void;
}

/** The note's Markdown source in a plain text area, with the format commands as line edits. */
export function RawEditor({ text, spellcheck, wordWrap, onEdit }: RawEditorProps) {
  const ref = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
  }, [text]);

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
