import { IconArrowLeft, IconCalendarEvent, IconFolder, IconHome, IconPlus, IconSearch, IconSettings } from "@tabler/icons-react";
import { useI18n } from "../i18n/useI18n";
import { createNote } from "../notes/entries";
import { noteName } from "../notes/noteText";
import { closeNote } from "../notes/openNote";
import { useInterfaceStore } from "../stores/interfaceStore";
import { useNotesStore } from "../stores/notesStore";
import { ConflictBar } from "../ui/ConflictBar";
import { HomeView, NoteContent } from "./slots";

// The narrow layout: one screen at a time with a bottom navigation and a button for new notes.

const tabs = [
  { id: "home", icon: IconHome, label: "mobile.nav.home" },
  { id: "notes", icon: IconFolder, label: "mobile.nav.notes" },
  { id: "today", icon: IconCalendarEvent, label: "mobile.nav.today" },
  { id: "search", icon: IconSearch, label: "mobile.nav.search" },
] as const;

export function TouchShell() {
  const { t } = useI18n();
  const activeRel = useNotesStore((s) => s.activeRel);
  const vault = useNotesStore((s) => s.vault);
  const settingsOpen = useInterfaceStore((s) => s.settingsTab !== null);
  const mobileTab = useInterfaceStore((s) => s.mobileTab);
  const notesFolder = useInterfaceStore((s) => s.notesFolder);
  const zen = useInterfaceStore((s) => s.zenMode);
  const ui = useInterfaceStore.getState;
  const bottomNav = !settingsOpen && !activeRel && !zen;
  const tab = tabs.find((x) => x.id === mobileTab) ?? tabs[0];

  return (
    <div className="m-shell">
      {settingsOpen ? (
        <header className="m-topbar">
          <button type="button" className="m-icon-btn" aria-label={t("mobile.settings.closeSettings")} onClick={() => ui().setSettingsTab(null)}>
            <IconArrowLeft size={24} stroke={1.75} />
          </button>
          <h1 className="m-topbar__title">{t("mobile.settings.title")}</h1>
        </header>
      ) : activeRel ? (
        <>
          <header className="m-topbar">
            <button type="button" className="m-icon-btn" aria-label={t("mobile.shell.backToNotes")} onClick={() => void closeNote()}>
              <IconArrowLeft size={24} stroke={1.75} />
            </button>
            <h1 className="m-topbar__title">{noteName(activeRel)}</h1>
          </header>
          <ConflictBar />
          <div className="m-screen">
            <NoteContent />
          </div>
        </>
      ) : (
        <>
          <header className="m-topbar">
            <h1 className="m-topbar__title m-topbar__title--large">{tab.id === "home" ? t("common.appName") : t(tab.label)}</h1>
            <span className="qm-spacer" />
            <button type="button" className="m-icon-btn" aria-label={t("mobile.home.settings")} onClick={() => ui().openMobileSettings()}>
              <IconSettings size={24} stroke={1.75} />
            </button>
          </header>
          <div className="m-screen">{tab.id === "home" ? <HomeView /> : <p className="qm-muted qm-pad">{vault?.name}</p>}</div>
        </>
      )}
      {bottomNav && mobileTab !== "search" && (
        <button type="button" className="m-fab" aria-label={t("mobile.nav.newNote")} onClick={() => void createNote(mobileTab === "notes" ? notesFolder : "")}>
          <IconPlus size={24} stroke={1.75} />
        </button>
      )}
      {bottomNav && (
        <nav className="m-nav">
          {tabs.map(({ id, icon: Glyph, label }) => (
            <button key={id} type="button" className={`m-nav__item${id === mobileTab ? " m-nav__item--on" : ""}`} aria-current={id === mobileTab ? "page" : undefined} onClick={() => ui().setMobileTab(id)}>
              <Glyph size={24} stroke={1.75} />
              <span>{t(label)}</span>
            </button>
          ))}
        </nav>
      )}
    </div>
  );
}
