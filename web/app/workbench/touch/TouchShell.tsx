import { IconCalendarEvent, IconFolder, IconHome, IconSearch } from "@tabler/icons-react";
import { useI18n } from "../../i18n/useI18n";
import { useInterfaceStore } from "../../stores/interfaceStore";
import { useNotesStore } from "../../stores/notesStore";
import { HomeScreen } from "./HomeScreen";
import { NewNoteButton } from "./NewNoteButton";
import { NoteScreen } from "./NoteScreen";
import { NotesScreen } from "./NotesScreen";
import { SearchScreen } from "./SearchScreen";
import { SettingsScreen } from "./SettingsScreen";
import { TodayScreen } from "./TodayScreen";
import { TouchSheets } from "./TouchSheets";
import { chooseScreen, chromeShown, type MobileTab } from "../../model/touchRules";
import "./touch.css";

// The narrow layout: one screen at a time with a bottom navigation, a button for new notes and
// sheets from the bottom in place of dialogs.

const tabs: { id: MobileTab; icon: typeof IconHome; label: string }[] = [
  { id: "home", icon: IconHome, label: "mobile.nav.home" },
  { id: "notes", icon: IconFolder, label: "mobile.nav.notes" },
  { id: "today", icon: IconCalendarEvent, label: "mobile.nav.today" },
  { id: "search", icon: IconSearch, label: "mobile.nav.search" },
];

const tabScreens: Record<MobileTab, () => JSX.Element> = {
  home: HomeScreen,
  notes: NotesScreen,
  today: TodayScreen,
  search: SearchScreen,
};

export function TouchShell() {
  const { t } = useI18n();
  const activeRel = useNotesStore((s) => s.activeRel);
  const settingsOpen = useInterfaceStore((s) => s.settingsTab !== null);
  const mobileTab = useInterfaceStore((s) => s.mobileTab);
  const notesFolder = useInterfaceStore((s) => s.notesFolder);
  const zen = useInterfaceStore((s) => s.zenMode);
  const screen = chooseScreen({ settingsOpen, activeRel, mobileTab });
  const chrome = chromeShown(screen, zen);
  const TabScreen = screen.kind === "tab" ? tabScreens[screen.tab] : null;

  return (
    <div className={`m-shell m-shell--${screen.kind}`}>
      {screen.kind === "settings" && <SettingsScreen />}
      {screen.kind === "note" && <NoteScreen key={screen.rel} rel={screen.rel} />}
      {TabScreen && <TabScreen />}
      {chrome.fab && <NewNoteButton folder={screen.kind === "tab" && screen.tab === "notes" ? notesFolder : ""} />}
      {chrome.nav && (
        <nav className="m-nav" aria-label={t("mobile.nav.navAria")}>
          {tabs.map(({ id, icon: Glyph, label }) => (
            <button
              key={id}
              type="button"
              className={`m-nav__item${screen.kind === "tab" && id === screen.tab ? " m-nav__item--on" : ""}`}
              aria-current={screen.kind === "tab" && id === screen.tab ? "page" : undefined}
              onClick={() => useInterfaceStore.getState().setMobileTab(id)}
            >
              <Glyph size={24} stroke={1.75} />
              <span>{t(label)}</span>
            </button>
          ))}
        </nav>
      )}
      <TouchSheets />
    </div>
  );
}
