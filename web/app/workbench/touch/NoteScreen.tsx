import {
  IconArrowBackUp,
  IconArrowForwardUp,
  IconArrowLeft,
  IconBold,
  IconCalendarDue,
  IconChecklist,
  IconCode,
  IconDots,
  IconEye,
  IconHeading,
  IconIndentDecrease,
  IconIndentIncrease,
  IconItalic,
  IconKeyboardOff,
  IconLink,
  IconList,
  IconMarkdown,
  IconQuote,
  IconChevronDown,
  IconChevronUp,
} from "@tabler/icons-react";
import { useEffect, useState, type ReactNode } from "react";
import { sendFormatCommand, type FormatCommand } from "../../../editor/formatCommands";
import { translate } from "../../i18n/translate";
import { useI18n } from "../../i18n/useI18n";
import { noteName } from "../../model/noteText";
import { closeNote } from "../../actions/openNote";
import { useConfigStore } from "../../stores/configStore";
import { useIndexStore } from "../../stores/indexStore";
import { addToast, useInterfaceStore } from "../../stores/interfaceStore";
import { ConflictBar } from "../../ui/ConflictBar";
import { NoteEditor } from "../desktop/NoteEditor";
import { IconButton, TopBar, iconProps } from "./primitives";
import { openSheet } from "../../stores/sheetStore";

// The open note: a top bar, the conflict bar, the editor and the formatting bar above the keyboard.

export async function leaveNote(): Promise<void> {
  if (!(await closeNote())) addToast({ title: translate("mobile.shell.saveBeforeCloseFailed"), variant: "warning" });
}

function useFormatState(): string[] {
  const [active, setActive] = useState<string[]>([]);
  useEffect(() => {
    const on = (e: Event) => {
      const detail = (e as CustomEvent<unknown>).detail;
      setActive(Array.isArray(detail) ? detail.map(String) : []);
    };
    window.addEventListener("qm-format-state", on);
    return () => window.removeEventListener("qm-format-state", on);
  }, []);
  return active;
}

function FormatButton(props: { command: FormatCommand; label: string; active: string[]; children: ReactNode }) {
  return (
    <button
      type="button"
      className={`m-kb-btn${props.active.includes(props.command) ? " m-kb-btn--on" : ""}`}
      aria-label={props.label}
      title={props.label}
      aria-pressed={props.active.includes(props.command)}
      // Pressing must not take the focus (and the keyboard) away from the editor.
      onPointerDown={(e) => e.preventDefault()}
      onMouseDown={(e) => e.preventDefault()}
      onClick={() => sendFormatCommand(props.command)}
    >
      {props.children}
    </button>
  );
}

function FormatBar() {
  const { t } = useI18n();
  const active = useFormatState();
  const power = useConfigStore((s) => s.config.ui.powerUserMode);
  const rawMode = useInterfaceStore((s) => s.rawMode);
  const inChecklist = active.includes("checklist");
  const b = (command: FormatCommand, key: string, icon: ReactNode) => (
    <FormatButton key={command} command={command} label={t(`mobile.toolbar.${key}`)} active={active}>
      {icon}
    </FormatButton>
  );
  return (
    <div className="m-kbbar" role="toolbar" aria-label={t("mobile.toolbar.formatting")}>
      <div className="m-kbbar__scroll">
        {b("bold", "bold", <IconBold {...iconProps} />)}
        {b("italic", "italic", <IconItalic {...iconProps} />)}
        {b("checklist", "checklist", <IconChecklist {...iconProps} />)}
        {inChecklist && !rawMode && b("taskdate", "taskDate", <IconCalendarDue {...iconProps} />)}
        {b("bullets", "bullets", <IconList {...iconProps} />)}
        {b("heading", "heading", <IconHeading {...iconProps} />)}
        {b("undo", "undo", <IconArrowBackUp {...iconProps} />)}
        {power && (
          <>
            {b("redo", "redo", <IconArrowForwardUp {...iconProps} />)}
            {b("quote", "quote", <IconQuote {...iconProps} />)}
            {b("code", "code", <IconCode {...iconProps} />)}
            {b("wikilink", "wikilink", <IconLink {...iconProps} />)}
            {b("indent", "indent", <IconIndentIncrease {...iconProps} />)}
            {b("outdent", "outdent", <IconIndentDecrease {...iconProps} />)}
            <button
              type="button"
              className="m-kb-btn"
              aria-label={t(rawMode ? "mobile.toolbar.showFormatted" : "mobile.toolbar.showMarkdown")}
              title={t(rawMode ? "mobile.toolbar.showFormatted" : "mobile.toolbar.showMarkdown")}
              onPointerDown={(e) => e.preventDefault()}
              onClick={() => useInterfaceStore.getState().toggleRawMode()}
            >
              {rawMode ? <IconEye {...iconProps} /> : <IconMarkdown {...iconProps} />}
            </button>
          </>
        )}
      </div>
      <button
        type="button"
        className="m-kb-btn"
        aria-label={t("mobile.toolbar.hideKeyboard")}
        title={t("mobile.toolbar.hideKeyboard")}
        onPointerDown={(e) => e.preventDefault()}
        onClick={() => (document.activeElement as HTMLElement | null)?.blur()}
      >
        <IconKeyboardOff {...iconProps} />
      </button>
      <button
        type="button"
        className="m-kb-btn"
        aria-label={t("mobile.toolbar.hideToolbar")}
        title={t("mobile.toolbar.hideToolbar")}
        onPointerDown={(e) => e.preventDefault()}
        onClick={() => useConfigStore.getState().setEditor({ mobileToolbar: false })}
      >
        <IconChevronDown {...iconProps} />
      </button>
    </div>
  );
}

export function NoteScreen({ rel }: { rel: string }) {
  const { t } = useI18n();
  const title = useIndexStore((s) => s.notesMap.get(rel)?.title) ?? noteName(rel);
  const toolbar = useConfigStore((s) => s.config.editor.mobileToolbar);
  return (
    <>
      <TopBar
        back={{ label: t("mobile.shell.backToNotes"), onTap: () => void leaveNote(), icon: <IconArrowLeft {...iconProps} /> }}
        title={title}
        actions={
          <>
            <IconButton label={t("mobile.toolbar.undo")} onTap={() => sendFormatCommand("undo")}>
              <IconArrowBackUp {...iconProps} />
            </IconButton>
            <IconButton label={t("mobile.shell.noteActions")} onTap={() => openSheet({ kind: "noteActions", rel })}>
              <IconDots {...iconProps} />
            </IconButton>
          </>
        }
      />
      <ConflictBar />
      <div className="m-note">
        <NoteEditor />
      </div>
      {toolbar ? (
        <FormatBar />
      ) : (
        <button
          type="button"
          className="m-kbbar-handle"
          aria-label={t("mobile.toolbar.showToolbar")}
          title={t("mobile.toolbar.showToolbar")}
          onPointerDown={(e) => e.preventDefault()}
          onClick={() => useConfigStore.getState().setEditor({ mobileToolbar: true })}
        >
          <IconChevronUp size={18} stroke={1.75} />
        </button>
      )}
    </>
  );
}
