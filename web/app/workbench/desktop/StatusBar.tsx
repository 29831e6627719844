import { IconClockHour4, IconPlayerPause, IconPlayerPlay, IconPlayerStop } from "@tabler/icons-react";
import { useDeferredValue, useEffect, useState } from "react";
import { useShallow } from "zustand/react/shallow";
import { useI18n } from "../../i18n/useI18n";
import { readingMinutes } from "../../model/words";
import { useCountsSoon } from "../../ui/countsSoon";
import { useInterfaceStore } from "../../stores/interfaceStore";
import { useNotesStore } from "../../stores/notesStore";
import { formatTimeLeft, progressOf, timeLeftMs, useFocusTimer } from "../../stores/focusTimer";
import { useSyncStore } from "../../stores/syncStore";

export type Tone = "quiet" | "busy" | "warn" | "danger";

export interface SaveItemInput {
  diskConflict: null | { type: "modified" | "deleted" };
  saveState: string;
  saveError: string | null;
  isDirty: boolean;
  activeRel: string | null;
}

/** The save item: its tone and text key with values; the first rule that applies wins. */
export function saveItem(s: SaveItemInput): { tone: Tone; key: string; values?: Record<string, unknown> } {
  if (s.diskConflict) {
    return { tone: "warn", key: s.diskConflict.type === "deleted" ? "shell.statusBar.deletedOnDisk" : "shell.statusBar.changedOnDisk" };
  }
  if (s.saveState === "error") return { tone: "danger", key: "shell.statusBar.notSaved", values: { reason: s.saveError ?? "" } };
  if (s.saveState === "saving") return { tone: "busy", key: "shell.statusBar.saving" };
  if (s.isDirty) return { tone: "busy", key: "shell.statusBar.unsaved" };
  if (s.activeRel === null) return { tone: "quiet", key: "shell.statusBar.ready" };
  return { tone: "quiet", key: "shell.statusBar.saved" };
}

export interface SyncItemInput {
  phase: string;
  rerunQueued: boolean;
  queuedUntil: number | null;
  lastRunAt: number | null;
}

const twoDigits = (n: number) => String(n).padStart(2, "0");

/** The sync item, or null when there is nothing to say; "queued" outlasts a short wait. */
export function syncItem(s: SyncItemInput, now: number): { tone: Tone; key: string; values?: Record<string, unknown> } | null {
  if (s.rerunQueued || (s.queuedUntil !== null && now < s.queuedUntil)) return { tone: "busy", key: "shell.statusBar.syncQueued" };
  if (s.phase === "syncing") return { tone: "busy", key: "shell.statusBar.syncing" };
  if (s.lastRunAt === null) return null;
  const at = new Date(s.lastRunAt);
  return { tone: "quiet", key: "shell.statusBar.syncedAt", values: { time: `${twoDigits(at.getHours())}:${twoDigits(at.getMinutes())}` } };
}

function SyncItem() {
  const { t } = useI18n();
  const sync = useSyncStore();
  const [now, setNow] = useState(() => Date.now());
  // Draw again when the shortest "queued" showing runs out.
  useEffect(() => {
    const left = sync.queuedUntil === null ? 0 : sync.queuedUntil - Date.now();
    setNow(Date.now());
    if (left <= 0) return;
    const timer = setTimeout(() => setNow(Date.now()), left);
    return () => clearTimeout(timer);
  }, [sync.queuedUntil, sync.rerunQueued, sync.phase]);
  const item = syncItem(sync, now);
  if (!item) return null;
  return (
    <span className={`qm-status qm-status--${item.tone}`} data-testid="sync-status">
      <span className="qm-status__dot" aria-hidden />
      {t(item.key, item.values)}
    </span>
  );
}

function FocusChip() {
  const { t } = useI18n();
  const timer = useFocusTimer();
  const idle = timer.phase === "idle";
  const left = formatTimeLeft(timeLeftMs(timer, timer.now));
  const what = t(timer.phase === "break" ? "shell.focus.break" : "shell.focus.session");
  const title = idle
    ? t("shell.focus.start")
    : timer.running
      ? t("shell.focus.runningTitle", { what, time: left })
      : t("shell.focus.pausedTitle", { what });
  const Glyph = idle ? IconClockHour4 : timer.running ? IconPlayerPause : IconPlayerPlay;
  return (
    <>
      <button type="button" className="qm-statuschip" data-phase={timer.phase} data-running={timer.running} title={title} aria-label={title} onClick={() => timer.toggle()}>
        <Glyph size={12} stroke={1.8} />
        <span>{idle ? t("shell.focus.idle") : left}</span>
        {!idle && <span className="qm-statuschip-bar" style={{ width: `${progressOf(timer, timer.now) * 100}%` }} />}
      </button>
      {!idle && (
        <button type="button" className="qm-statuschip qm-statuschip--icon" title={t("shell.focus.stopTitle")} aria-label={t("shell.focus.stopAria")} onClick={() => timer.stop()}>
          <IconPlayerStop size={12} stroke={1.8} />
        </button>
      )}
    </>
  );
}

/** The open note's words, characters and reading time; they may trail the typing. */
function NoteMetrics({ rawMode }: { rawMode: boolean }) {
  const { t, formatNumber } = useI18n();
  // The counts are the note's prose, as the note details show them, counted after the pause's
  // more urgent drawing, and for a note just opened on a task after the one that shows it.
  const text = useDeferredValue(useNotesStore((s) => s.activeRaw) ?? "");
  const counts = useCountsSoon(text);
  const words = counts?.words ?? 0;
  const minutes = readingMinutes(words);
  return (
    <span className="qm-statusbar__metrics">
      {rawMode && (
        <>
          <span className="qm-accent">{t("shell.statusBar.rawSource")}</span>
          <span>·</span>
        </>
      )}
      {counts && (
        <>
          <span>{t("shell.statusBar.words", { count: formatNumber(words) })}</span>
          <span>·</span>
          <span>{t("shell.statusBar.characters", { count: formatNumber(counts.chars) })}</span>
        </>
      )}
      {words > 0 && (
        <>
          <span>·</span>
          <span>{t("shell.statusBar.minRead", { count: minutes })}</span>
        </>
      )}
    </span>
  );
}

export function StatusBar() {
  const { t } = useI18n();
  const notes = useNotesStore(useShallow((s) => ({ activeRel: s.activeRel, isDirty: s.isDirty, diskConflict: s.diskConflict })));
  const saveState = useInterfaceStore((s) => s.saveState);
  const saveError = useInterfaceStore((s) => s.saveError);
  const rawMode = useInterfaceStore((s) => s.rawMode);
  const item = saveItem({ ...notes, saveState, saveError });
  return (
    <footer className="qm-statusbar">
      <div className="qm-statusbar__left" role="status" aria-live="polite">
        <span className={`qm-status qm-status--${item.tone}`}>
          <span className="qm-status__dot" aria-hidden />
          {t(item.key, item.values)}
        </span>
        <SyncItem />
      </div>
      <div className="qm-statusbar__right">
        <FocusChip />
        {notes.activeRel && <NoteMetrics rawMode={rawMode} />}
      </div>
    </footer>
  );
}
