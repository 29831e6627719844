import { useDeferredValue, useEffect, useMemo, useReducer, useRef, useState } from "react";
import { NoteIcon } from "../../app/icons/NoteIcon";
import { readFrontmatterValue, setFrontmatterValue, splitFrontmatter } from "../frontmatter";
import { EmojiPicker } from "../emoji/EmojiPicker";
import { editorHost } from "../host";
import { askCaretInNote, dropHeldKeys, holdTypedKeys } from "../focus/newNoteCaret";
import { editorLanguage } from "../strings";
import { coverSource } from "./cover";
import { noteTaskProgress, useWordsSoon } from "./counts";
import { checklistHidden, setChecklistHidden } from "./checklist";
import { headerHost } from "./headerHost";
import { headerText } from "./headerText";
import { chooseCover, NoteCover } from "./NoteCover";
import { notePageStyle, type PageStyle } from "./pageStyle";
import { PageStylePicker } from "./PageStylePicker";
import "./header.css";

export interface NoteHeaderProps {
  rel: string;
  /** The note's text as the store holds it (LF line ends). */
  text: string;
  /** Present when the editor can show the note's drawing page. */
  onSwitchToCanvas?: () => void;
  /** Gives the focus back to the note's text once the title is left by a key. */
  onTitleDone?: () => void;
}

const noteName = (rel: string) => (rel.split("/").pop() ?? rel).replace(/\.md$/i, "");
const locale = () => (editorLanguage() === "id" ? "id-ID" : "en-GB");

const dateFormats = new Map<string, Intl.DateTimeFormat>();

/** Day, short month and year; a text that is no date stays as it is. */
export function formatNoteDate(value: string): string {
  const ymd = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value.trim());
  const date = ymd ? new Date(Number(ymd[1]), Number(ymd[2]) - 1, Number(ymd[3])) : new Date(value);
  if (Number.isNaN(date.getTime())) return value;
  // Made once per language: the header draws the date again after every pause in the typing.
  const lang = locale();
  let format = dateFormats.get(lang);
  if (!format) dateFormats.set(lang, (format = new Intl.DateTimeFormat(lang, { day: "numeric", month: "short", year: "numeric" })));
  return format.format(date);
}

/** Re-renders when the stores behind the header host change. */
function useHostVersion(): void {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => headerHost().subscribe(bump), []);
}

function Title({ rel, onDone }: { rel: string; onDone?: () => void }) {
  const name = noteName(rel);
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(name);
  const [error, setError] = useState<string | null>(null);
  const cancelled = useRef(false);

  const start = () => {
    cancelled.current = false;
    setDraft(name);
    setError(null);
    setEditing(true);
  };
  /** With `toText` (Enter), what is typed next goes into the note's text, renamed or not. */
  const commit = async (toText = false) => {
    if (cancelled.current) return;
    const next = draft.trim();
    if (!next || next === name) {
      setEditing(false);
      if (toText) onDone?.();
      return;
    }
    const check = headerHost().validateName(`${next}.md`);
    if (!check.valid) {
      setError(check.error || headerText("invalidTitle"));
      return;
    }
    // The renamed note opens in an editor of its own; the keys typed while it does wait for it.
    if (toText) {
      holdTypedKeys();
      askCaretInNote({ notRel: rel }, "end");
    }
    try {
      await headerHost().renameNote(rel, `${next}.md`);
      setEditing(false);
      editorHost().toast("info", headerText("renamed", { name: next }));
    } catch {
      // The store has reported the failure; the field stays open.
      if (toText) dropHeldKeys();
    }
  };

  if (editing) {
    return (
      <div className="qm-header-title-edit">
        <input
          className="qm-header-title-input"
          autoFocus
          value={draft}
          aria-invalid={error ? true : undefined}
          onChange={(e) => {
            setDraft(e.target.value);
            setError(null);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void commit(true);
            } else if (e.key === "Escape") {
              e.preventDefault();
              cancelled.current = true;
              setEditing(false);
              onDone?.();
            }
          }}
          onBlur={() => void commit()}
        />
        {error && (
          <p className="qm-header-title-error" role="alert">
            {error}
          </p>
        )}
      </div>
    );
  }
  const tip = headerText("renameTip");
  return (
    <h1 className="qm-header-title">
      <button
        type="button"
        title={tip}
        aria-label={`${name} (${tip})`}
        onClick={start}
        onKeyDown={(e) => {
          if (e.key === "F2") {
            e.preventDefault();
            start();
          }
        }}
      >
        {name}
      </button>
    </h1>
  );
}

function TaskFacts({ rel, body, data, counted }: { rel: string; body: string; data: Record<string, unknown>; counted: boolean }) {
  const progress = useMemo(() => noteTaskProgress(body), [body]);
  const hidden = checklistHidden(data);
  const toggle = () => setChecklistHidden(rel, !hidden);
  const label = headerText(hidden ? "tasksHidden" : "tasksShown");
  return (
    <>
      {progress && (
        <>
          <span className="qm-header-sep">·</span>
          <button
            type="button"
            className={`qm-header-tasks${progress.done === progress.total ? " is-complete" : ""}`}
            title={headerText("taskTip", { completed: progress.done, total: progress.total, percent: progress.percent }) + headerText("openTaskHub")}
            onClick={() => window.dispatchEvent(new CustomEvent("qm-open-task-hub"))}
          >
            <span>{headerText("tasksDone", { completed: progress.done, total: progress.total })}</span>
            <span className="qm-header-taskbar" role="progressbar" aria-label={headerText("taskProgress")} aria-valuemin={0} aria-valuemax={100} aria-valuenow={progress.percent}>
              <span style={{ width: `${progress.percent}%` }} />
            </span>
          </button>
        </>
      )}
      {counted && (
        <button type="button" className="qm-header-tasklist" aria-pressed={hidden} aria-label={label} title={label} onClick={() => void toggle()}>
          {hidden ? "◌" : "☑"}
        </button>
      )}
    </>
  );
}

/** The header above a note: cover, icon, title, page style and a line of facts. */
export function NoteHeader({ rel, text: typed, onSwitchToCanvas, onTitleDone }: NoteHeaderProps) {
  useHostVersion();
  // The header shows the text a moment after the editor hands it over: its counts then run
  // after the pause's more urgent drawing, not before the next key is shown.
  const text = useDeferredValue(typed);
  const host = headerHost();
  const { data, body } = useMemo(() => splitFrontmatter(text), [text]);
  const facts = host.noteFacts(rel);
  const [picker, setPicker] = useState<"icon" | "page" | null>(null);
  const [uploading, setUploading] = useState(false);
  const iconRef = useRef<HTMLButtonElement>(null);
  const pageRef = useRef<HTMLButtonElement>(null);

  const icon = (typeof data.icon === "string" && data.icon.trim()) || readFrontmatterValue(text, "icon") || facts?.icon || null;
  const page: PageStyle = notePageStyle(data.page, host.pageStyle());
  const words = useWordsSoon(text);
  const dateText = typeof data.date === "string" ? data.date : typeof data.created === "string" ? data.created : null;
  const date = dateText
    ? formatNoteDate(dateText)
    : facts?.updatedMs
      ? headerText("edited", { date: formatNoteDate(new Date(facts.updatedMs).toISOString()) })
      : null;
  const tags = facts?.tags ?? [];

  const setIcon = async (emoji: string | null) => {
    setPicker(null);
    await host.editNote(rel, (t) => setFrontmatterValue(t, "icon", emoji));
  };

  return (
    <header className="qm-note-header">
      <NoteCover rel={rel} data={data} uploading={uploading} setUploading={setUploading} />
      <div className="qm-header-row">
        {icon ? (
          <button ref={iconRef} type="button" className="qm-header-icon" title={headerText("changeIcon")} aria-label={headerText("changeIcon")} onClick={() => setPicker("icon")}>
            <NoteIcon value={icon} size={44} />
          </button>
        ) : (
          <button ref={iconRef} type="button" className="qm-header-action" title={headerText("addIconTip")} onClick={() => setPicker("icon")}>
            {headerText("addIcon")}
          </button>
        )}
        {!coverSource(data) && (
          <button type="button" className="qm-header-action" title={headerText("addCoverTip")} disabled={uploading} onClick={() => void chooseCover(rel, setUploading)}>
            {headerText(uploading ? "uploading" : "addCover")}
          </button>
        )}
        <button ref={pageRef} type="button" className="qm-header-action" title={headerText("pageStyle")} aria-haspopup="menu" aria-expanded={picker === "page"} onClick={() => setPicker(picker === "page" ? null : "page")}>
          {headerText("page")}
        </button>
        {data.layout === "canvas" && onSwitchToCanvas && (
          <button type="button" className="qm-header-action" title={headerText("handwritingTip")} onClick={onSwitchToCanvas}>
            {headerText("handwriting")}
          </button>
        )}
      </div>
      {picker === "icon" && (
        <EmojiPicker currentIcon={icon} trigger={iconRef.current} onSelect={(emoji) => void setIcon(emoji)} onClose={() => setPicker(null)} />
      )}
      {picker === "page" && (
        <PageStylePicker
          current={page}
          trigger={pageRef.current}
          onClose={() => setPicker(null)}
          onSelect={(style) => {
            setPicker(null);
            void host.editNote(rel, (t) => setFrontmatterValue(t, "page", style));
          }}
        />
      )}
      <Title key={rel} rel={rel} onDone={onTitleDone} />
      <div className="qm-header-facts">
        {date && (
          <>
            <span className="qm-header-date">{date}</span>
            <span className="qm-header-sep">·</span>
          </>
        )}
        <span className="qm-header-words">
          {words === null
            ? ""
            : headerText(words === 1 ? "oneWord" : "words", { count: words.toLocaleString(locale()) })}
        </span>
        {tags.map((tag) => (
          <span key={tag} className="qm-header-tag-wrap">
            <span className="qm-header-sep">·</span>
            <button type="button" className="qm-header-tag" onClick={() => host.setActiveTag(tag)}>
              #{tag}
            </button>
          </span>
        ))}
        <TaskFacts rel={rel} body={body} data={data} counted={(facts?.tasksTotal ?? 0) > 0} />
      </div>
    </header>
  );
}
