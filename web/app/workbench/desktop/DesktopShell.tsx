import { panelFor } from "../../ui/panelRegistry";
import { useI18n } from "../../i18n/useI18n";
import { useInterfaceStore } from "../../stores/interfaceStore";
import { useNotesStore } from "../../stores/notesStore";
import { useTabsStore } from "../../stores/tabsStore";
import { ConflictBar } from "../../ui/ConflictBar";
import { FloatingSections } from "./FloatingSections";
import { SidePanel } from "./SidePanel";
import { useLayoutStore } from "../../stores/layoutStore";
import { NoteEditor } from "./NoteEditor";
import { SplitZone } from "./SplitZone";
import { StatusBar } from "./StatusBar";
import { TabBar } from "./TabBar";
import { TitleBar } from "./TitleBar";
import { UpdateBanner } from "./UpdateBanner";
import { ZenExit } from "./ZenExit";

/** The desktop interface of an open vault: title bar, panels, tabs with the split, status bar. */
export function DesktopShell() {
  const { t } = useI18n();
  const zen = useInterfaceStore((s) => s.zenMode);
  const prefsTab = useInterfaceStore((s) => s.prefsTabActive);
  const activeRel = useNotesStore((s) => s.activeRel);
  const tabCount = useTabsStore((s) => s.tabs.length);
  const settingsOpen = useInterfaceStore((s) => s.settingsTab !== null);
  const prefsPlacement = useLayoutStore((s) => s.preferencesPlacement);
  const prefsInTab = settingsOpen && prefsPlacement === "tab" && prefsTab;
  const prefsInSplit = settingsOpen && prefsPlacement === "split";
  const showTabBar = !zen && (tabCount > 0 || activeRel !== null || (settingsOpen && prefsPlacement === "tab"));
  // The note stays mounted behind the Preferences tab so its editor keeps its state.
  const mainContent = (
    <>
      {prefsInTab && panelFor("preferences")?.body("tab")}
      <div style={{ display: prefsInTab ? "none" : "contents" }}>{activeRel ? <NoteEditor /> : panelFor("home")?.body("tab")}</div>
    </>
  );

  return (
    <div className={`qm-shell${zen ? " qm-shell--zen" : ""}`}>
      <a className="qm-skip-link" href="#qm-main">
        {t("app.skipToNote")}
      </a>
      {zen ? (
        <ZenExit />
      ) : (
        <TitleBar />
      )}
      <UpdateBanner />
      <div className="qm-shell__body">
        {!zen && <SidePanel side="left" />}
        <main id="qm-main" className="qm-main">
          {showTabBar && <TabBar />}
          <ConflictBar />
          <div className={`qm-editor-area${prefsInSplit ? " qm-editor-area--prefs" : ""}`} data-drop-prefs="split">
            <SplitZone narrow={false} main={mainContent} />
            {prefsInSplit && panelFor("preferences")?.body("split")}
          </div>
        </main>
        {!zen && <SidePanel side="right" />}
      </div>
      {!zen && <FloatingSections />}
      {panelFor("preferences")?.body("floating")}
      {!zen && <StatusBar />}
    </div>
  );
}
