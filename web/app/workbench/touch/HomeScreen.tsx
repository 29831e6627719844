import { IconDots, IconFileText, IconSend, IconSettings } from "@tabler/icons-react";
import { useState } from "react";
import type { IndexEntry } from "../../core/records";
import { formatDate, formatRelativeTime } from "../../i18n/translate";
import { useI18n } from "../../i18n/useI18n";
import { NoteIcon } from "../../icons/NoteIcon";
import { createNote } from "../../actions/entries";
import { openNote } from "../../actions/openNote";
import { parentFolder } from "../../model/noteText";
import { useConfigStore } from "../../stores/configStore";
import { useIndexStore } from "../../stores/indexStore";
import { addToast, useInterfaceStore } from "../../stores/interfaceStore";
import { appendToDailyNote } from "../../actions/capture";
import { Chip, EmptyState, IconButton, SectionHeading, TopBar, iconProps, useLongPress } from "./primitives";
import { openSheet } from "../../stores/sheetStore";
import { categoryChips, greetingKeyFor, sortNotes } from "../../model/touchRules";
import { ScrollList, useIncrementalList } from "./lists";

// Home: a greeting, the capture field, category chips and the notes in the chosen layout.

function Capture() {
  const { t } = useI18n();
  const draft = useInterfaceStore((s) => s.mobileHomeDraft);
  const [busy, setBusy] = useState(false);
  const send = async () => {
    if (!draft.trim() || busy) return;
    setBusy(true);
    const rel = await appendToDailyNote(draft);
    setBusy(false);
    if (rel) {
      useInterfaceStore.getState().setMobileHomeDraft("");
      addToast({ title: t("mobile.home.toastAdded"), variant: "success", durationMs: 2_000 });
    }
  };
  return (
    <form
      className="m-capture"
      onSubmit={(e) => {
        e.preventDefault();
        void send();
      }}
    >
      <input
        className="m-input"
        aria-label={t("mobile.home.captureAria")}
        placeholder={t("mobile.home.capturePlaceholder")}
        value={draft}
        enterKeyHint="send"
        onChange={(e) => useInterfaceStore.getState().setMobileHomeDraft(e.target.value)}
      />
      <button type="submit" className="m-icon-btn m-capture__send" aria-label={t("mobile.home.addToToday")} disabled={!draft.trim() || busy}>
        <IconSend {...iconProps} />
      </button>
    </form>
  );
}

function NoteCard({ note, mode }: { note: IndexEntry; mode: string }) {
  const { t } = useI18n();
  const press = useLongPress(() => openSheet({ kind: "noteActions", rel: note.rel }));
  const folder = parentFolder(note.rel);
  const time = formatRelativeTime(note.updatedMs);
  const open = () => {
    if (!press.consumed()) void openNote(note.rel);
  };
  const icon = <NoteIcon value={note.icon} size={mode === "gallery" ? 32 : 20} fallback={<IconFileText size={mode === "gallery" ? 32 : 20} stroke={1.5} />} />;
  if (mode === "list") {
    return (
      <button type="button" className="m-row m-row--two m-note-row" {...press.handlers} onClick={open}>
        <span className="m-row__icon">{icon}</span>
        <span className="m-row__text">
          <span className="m-row__title">{note.title}</span>
          <span className="m-row__sub">
            {time}
            {folder ? ` · ${folder}` : ""}
          </span>
        </span>
        {note.tasksTotal > 0 && (
          <span className="m-row__trail">
            {note.tasksDone}/{note.tasksTotal}
          </span>
        )}
      </button>
    );
  }
  return (
    <button type="button" className={`m-card m-card--${mode}`} {...press.handlers} onClick={open} aria-label={note.title}>
      <span className="m-card__icon">{icon}</span>
      <span className="m-card__title">{note.title}</span>
      {mode === "cards" && <span className="m-card__meta">{note.blank ? t("mobile.home.newNote") : time}</span>}
    </button>
  );
}

export function HomeScreen() {
  const { t } = useI18n();
  const [category, setCategory] = useState<string | null>(null);
  const notes = useIndexStore((s) => s.notes);
  const configured = useConfigStore((s) => s.config.ui.categories);
  const power = useConfigStore((s) => s.config.ui.powerUserMode);
  const behavior = useConfigStore((s) => s.config.behavior);
  const chips = categoryChips(configured, notes.map((n) => n.category));
  const filtered = category === null ? notes : notes.filter((n) => (n.category ?? "").trim().toLowerCase() === category.toLowerCase());
  const sorted = sortNotes(filtered, behavior.dashboardSortBy, behavior.dashboardSortOrder);
  const list = useIncrementalList(sorted, `${category}|${behavior.dashboardSortBy}|${behavior.dashboardSortOrder}`);
  const now = new Date();
  const overline = `${t(greetingKeyFor(now.getHours()))} · ${formatDate(now, { weekday: "long", day: "numeric", month: "long" })}`;
  const mode = behavior.dashboardViewMode;

  return (
    <>
      <TopBar
        overline={overline}
        title={t("common.appName")}
        large
        actions={
          <>
            {power && (
              <IconButton label={t("mobile.home.more")} onTap={() => openSheet({ kind: "homeMenu" })}>
                <IconDots {...iconProps} />
              </IconButton>
            )}
            <IconButton label={t("mobile.home.settings")} onTap={() => useInterfaceStore.getState().openMobileSettings()}>
              <IconSettings {...iconProps} />
            </IconButton>
          </>
        }
      />
      <ScrollList>
        <Capture />
        {(chips.length > 0 || notes.length > 0) && (
          <div className="m-chips" role="group" aria-label={t("mobile.home.categoriesAria")}>
            <Chip pressed={category === null} onTap={() => setCategory(null)}>
              {t("mobile.home.categoryAll")}
            </Chip>
            {chips.map((name) => (
              <Chip key={name} pressed={category === name} onTap={() => setCategory(category === name ? null : name)}>
                {name}
              </Chip>
            ))}
            <Chip onTap={() => openSheet({ kind: "newCategory" })}>{t("mobile.home.categoryNew")}</Chip>
          </div>
        )}
        <SectionHeading
          action={
            <button type="button" className="m-link" onClick={() => openSheet({ kind: "viewOptions" })}>
              {t("mobile.home.sortAndLayout")}
            </button>
          }
        >
          {t("mobile.home.recent")}
        </SectionHeading>
        {sorted.length === 0 ? (
          category === null ? (
            <EmptyState
              title={t("mobile.home.emptyTitle")}
              body={t("mobile.home.emptyBody")}
              action={{ label: t("mobile.home.newNote"), onTap: () => void createNote("") }}
            />
          ) : (
            <EmptyState title={t("mobile.home.emptyTitleCategory", { category })} body={t("mobile.home.emptyBodyCategory")} />
          )
        ) : (
          <div className={`m-notes m-notes--${mode}`}>
            {list.visible.map((note) => (
              <NoteCard key={note.rel} note={note} mode={mode} />
            ))}
            {list.sentinel}
          </div>
        )}
      </ScrollList>
    </>
  );
}
