import { IconArrowsLeftRight, IconX } from "@tabler/icons-react";
import { useEffect, useState } from "react";
import { errorText, isNotFound } from "../core/appError";
import { commands } from "../core/commands";
import { translate } from "../i18n/translate";
import { useI18n } from "../i18n/useI18n";
import type { FsChange } from "../notes/fsEvents";
import { normalizeLineEndings } from "../../editor/envelope";
import { noteName } from "../notes/noteText";
import { openNote } from "../notes/openNote";
import { useNotesStore } from "../stores/notesStore";
import { useTabsStore } from "../stores/tabsStore";

// The split pane shows its note read-only until the editor lands; with nothing to edit it has
// nothing to save, so it needs no flush of its own and never blocks closing or swapping.

type Notice = null | "modified" | "deleted";

export function SplitPane({ rel }: { rel: string }) {
  const { t } = useI18n();
  const [text, setText] = useState<string | null>(null);
  const [notice, setNotice] = useState<Notice>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    const load = () =>
      commands.noteRead(rel).then(
        (read) => {
          if (!current) return;
          setText(normalizeLineEndings(read.raw));
          setNotice(null);
          setError(null);
        },
        (failure: unknown) => {
          if (!current) return;
          if (isNotFound(failure)) setNotice("deleted");
          else setError(translate("split.loadFailed", { error: errorText(failure, translate) }));
        },
      );
    setText(null);
    void load();
    const onChange = (event: Event) => {
      const change = (event as CustomEvent<FsChange>).detail;
      if (change?.fullRefresh || change?.paths?.some((p) => p.toLowerCase() === rel.toLowerCase())) void load();
    };
    window.addEventListener("qm-fs-change", onChange);
    return () => {
      current = false;
      window.removeEventListener("qm-fs-change", onChange);
    };
  }, [rel]);

  const swap = async () => {
    const main = useNotesStore.getState().activeRel;
    if (!main) return;
    const tabs = useTabsStore.getState();
    tabs.setSecondaryTab(null);
    if (await openNote(rel)) tabs.setSecondaryTab(main);
    else tabs.setSecondaryTab(rel);
  };
  const close = async () => {
    const tabs = useTabsStore.getState();
    if (await tabs.closeTab(rel, "secondary")) tabs.setSplitActive(false);
  };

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
      {notice === "deleted" && (
        <div className="qm-notice" role="alert">
          {t("split.deletedOnDisk")}
        </div>
      )}
      {error && <div className="qm-notice qm-notice--danger">{error}</div>}
      {text === null && !error && notice === null ? <p className="qm-muted qm-pad">{t("split.loading")}</p> : <pre className="qm-note-text">{text}</pre>}
    </section>
  );
}
