import { IconArrowsLeftRight, IconX } from "@tabler/icons-react";
import { useEffect, useRef, useState } from "react";
import { MainEditor } from "../../../editor/MainEditor";
import { translate } from "../../i18n/translate";
import { useI18n } from "../../i18n/useI18n";
import type { FsChange } from "../../actions/fsEvents";
import { noteName } from "../../model/noteText";
import { openNote } from "../../actions/openNote";
import { registerSplitFlush } from "../../actions/saving";
import { useConfigStore } from "../../stores/configStore";
import { addToast } from "../../stores/interfaceStore";
import { useNotesStore } from "../../stores/notesStore";
import { useTabsStore } from "../../stores/tabsStore";
import { isAndroid } from "../../stores/platformInfo";
import { createSplitNote, type SplitNote, type SplitView } from "./splitNote";
import "./split.css";
import "../../ui/conflictBar.css";

// The second editor beside the main pane. Its note saves on a chain of its own; when the disk
// changes under unsaved edits, or the file goes away, a notice offers the ways out.

const unsavedToast = () =>
  addToast({ title: translate("tabs.splitUnsavedTitle"), description: translate("tabs.splitUnsavedBody"), variant: "warning" });

export function SplitPane({ rel }: { rel: string }) {
  const { t } = useI18n();
  const editorSettings = useConfigStore((s) => s.config.editor);
  const [view, setView] = useState<SplitView>({ loaded: null, loads: 0, notice: null, error: null });
  const note = useRef<SplitNote | null>(null);
  // Each disk version loaded gets an editor of its own (a fresh document, no undo history); an
  // editor replaced this way never saves what it held.
  const current = useRef(0);
  current.current = view.loads;
  // The editor's hand-over of edits it has not serialised yet; run before every flush.
  const editorFlush = useRef<(() => void) | null>(null);
  const flush = (session: SplitNote) => {
    editorFlush.current?.();
    return session.flush();
  };

  useEffect(() => {
    const session = createSplitNote(rel, setView);
    note.current = session;
    setView(session.view());
    void session.load();
    registerSplitFlush(() => flush(session));
    const onChange = (event: Event) => {
      const change = (event as CustomEvent<FsChange>).detail;
      if (change) void session.onFsChange(change.paths ?? [], change.fullRefresh ?? false);
    };
    window.addEventListener("qm-fs-change", onChange);
    return () => {
      window.removeEventListener("qm-fs-change", onChange);
      registerSplitFlush(null);
      // Leaving with unsaved edits saves them once more.
      if (session.hasPending()) void session.save().finally(() => session.dispose());
      else session.dispose();
      if (note.current === session) note.current = null;
    };
  }, [rel]);

  const swap = async () => {
    const session = note.current;
    if (session && !(await flush(session))) return unsavedToast();
    const main = useNotesStore.getState().activeRel;
    if (!main) return;
    const tabs = useTabsStore.getState();
    tabs.setSecondaryTab(null);
    if (await openNote(rel)) tabs.setSecondaryTab(main);
    else tabs.setSecondaryTab(rel);
  };
  const close = async () => {
    const session = note.current;
    if (session && !(await flush(session))) return unsavedToast();
    const tabs = useTabsStore.getState();
    tabs.setSecondaryTab(null);
    tabs.setSplitActive(false);
  };
  const loadDisk = () => void note.current?.loadDisk();
  const keepMine = () => void note.current?.keepMine();

  const autosaveMs = Math.min(editorSettings.autosaveMs || 600, isAndroid() ? 1_000 : Number.POSITIVE_INFINITY);
  const mine = view.loads;
  return (
    <section className="qm-split-pane" aria-label={noteName(rel)}>
      <header className="qm-split-pane__header">
        <span className="qm-split-pane__name">{noteName(rel)}</span>
        <span className="qm-muted">{t("split.badge")}</span>
        <span className="qm-spacer" />
        <button type="button" className="qm-tb-btn" title={t("split.swap")} aria-label={t("split.swap")} onClick={() => void swap()}>
          <IconArrowsLeftRight size={15} stroke={1.6} />
        </button>
        <button type="button" className="qm-tb-btn" title={t("split.close")} aria-label={t("split.close")} onClick={() => void close()}>
          <IconX size={15} stroke={1.6} />
        </button>
      </header>
      {view.notice === "modified" && (
        <div className="qm-conflict-bar qm-conflict-bar--warning" role="alert">
          <span>{t("split.changedOnDisk")}</span>
          <button type="button" className="qm-btn" onClick={loadDisk}>
            {t("split.loadDisk")}
          </button>
          <button type="button" className="qm-btn qm-btn--ink" onClick={keepMine}>
            {t("split.keepMine")}
          </button>
        </div>
      )}
      {view.notice === "deleted" && (
        <div className="qm-conflict-bar qm-conflict-bar--danger" role="alert">
          <span>{t("split.deletedOnDisk")}</span>
          <button type="button" className="qm-btn qm-btn--ink" onClick={keepMine}>
            {t("split.recreate")}
          </button>
        </div>
      )}
      {view.error && <div className="qm-notice qm-notice--danger">{view.error}</div>}
      {view.loaded === null ? (
        !view.error && view.notice === null && <p className="qm-muted qm-pad">{t("split.loading")}</p>
      ) : (
        <div className="qm-editor-host qm-split-pane__editor" data-rel={rel}>
          <MainEditor
            key={`${rel}:${view.loads}`}
            rel={rel}
            text={view.loaded}
            rawMode={false}
            windowEvents={false}
            settings={{ autosaveMs, fontSize: editorSettings.fontSize, blockSpacing: editorSettings.blockSpacing, spellcheck: editorSettings.spellcheck, wordWrap: editorSettings.wordWrap }}
            isActiveNote={() => current.current === mine && note.current?.rel === rel}
            deletedOnDisk={() => note.current?.view().notice === "deleted"}
            onDirty={() => note.current?.touched()}
            onContent={(text) => note.current?.edited(text)}
            onSave={async () => void (await note.current?.save())}
            registerFlush={(f) => (editorFlush.current = f)}
          />
        </div>
      )}
    </section>
  );
}
