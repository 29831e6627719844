import {
  IconArrowLeft,
  IconArrowRight,
  IconLayoutSidebar,
  IconLayoutSidebarRight,
  IconPlus,
  IconSearch,
  IconSettings,
} from "@tabler/icons-react";
import { useI18n } from "../../i18n/useI18n";
import { createNote } from "../../actions/entries";
import { getPlatformInfo } from "../../stores/platformInfo";
import { dragRegionAttribute } from "../../shell";
import { useInterfaceStore } from "../../stores/interfaceStore";
import { canGoBack, canGoForward, useNavigationStore } from "../../stores/navigationStore";
import { useNotesStore } from "../../stores/notesStore";
import { useLayoutStore } from "../../stores/layoutStore";
import { RecentMenu } from "./RecentMenu";
import { useChordText } from "../../stores/shortcuts";
import { WindowControls } from "./WindowControls";

const drag = { [dragRegionAttribute]: "" };

/** The window draws its own controls where it has no native frame: Windows, and Linux here. */
export const drawsWindowControls = () => {
  const os = getPlatformInfo().os;
  return os === "windows" || os === "linux";
};

export function openSettings(): void {
  useInterfaceStore.getState().setSettingsTab("appearance");
}

function Mark() {
  return (
    <svg className="qm-mark" width="16" height="16" viewBox="0 0 16 16" aria-hidden>
      <rect x="1.5" y="1.5" width="13" height="13" rx="3" fill="none" stroke="var(--border-strong)" />
      <path d="M5 4.5v7M5 8l4.5-3.5M6.5 7l3.5 4.5" stroke="var(--text-primary)" strokeWidth="1.4" fill="none" strokeLinecap="round" />
      <circle cx="11.5" cy="11.5" r="1.3" fill="var(--accent)" />
    </svg>
  );
}

export function TitleBar() {
  const { t } = useI18n();
  const vault = useNotesStore((s) => s.vault);
  const leftOpen = useLayoutStore((s) => s.leftPanelOpen);
  const rightOpen = useLayoutStore((s) => s.rightPanelOpen);
  const back = useNavigationStore(canGoBack);
  const forward = useNavigationStore(canGoForward);
  const chord = useChordText();
  const noteCount = vault?.noteCount ?? 0;

  return (
    <header className="qm-titlebar" {...drag}>
      <div className="qm-titlebar__left" {...drag}>
        <button
          type="button"
          className="qm-tb-btn"
          title={t(leftOpen ? "shell.titleBar.hideLeftPanel" : "shell.titleBar.showLeftPanel", { shortcut: chord("toggle_sidebar") })}
          aria-label={t(leftOpen ? "shell.titleBar.hideLeftPanel" : "shell.titleBar.showLeftPanel", { shortcut: chord("toggle_sidebar") })}
          onClick={() => useLayoutStore.getState().toggleLeftPanel()}
        >
          <IconLayoutSidebar size={16} stroke={1.6} />
        </button>
        {vault && (
          <>
            <button type="button" className="qm-tb-btn" disabled={!back} title={t("shell.titleBar.back", { shortcut: chord("nav_back") })} aria-label={t("shell.titleBar.back", { shortcut: chord("nav_back") })} onClick={() => void useNavigationStore.getState().back()}>
              <IconArrowLeft size={16} stroke={1.6} />
            </button>
            <button type="button" className="qm-tb-btn" disabled={!forward} title={t("shell.titleBar.forward", { shortcut: chord("nav_forward") })} aria-label={t("shell.titleBar.forward", { shortcut: chord("nav_forward") })} onClick={() => void useNavigationStore.getState().forward()}>
              <IconArrowRight size={16} stroke={1.6} />
            </button>
          </>
        )}
        <div className="qm-titlebar__brand" {...drag}>
          <Mark />
          <span className="qm-titlebar__name">{t("common.appName")}</span>
          {vault && (
            <span id="qm-vault-name" className="qm-titlebar__vault" title={t("shell.titleBar.vaultNotesCount", { name: vault.name, count: noteCount })}>
              {vault.name}
            </span>
          )}
          {vault && <span className="qm-badge">{t("common.beta")}</span>}
        </div>
        {vault && <RecentMenu />}
      </div>
      <div className="qm-titlebar__middle" {...drag}>
        <button
          type="button"
          className="qm-searchbtn"
          title={t("shell.titleBar.searchTitle", { shortcut: chord("command_palette") })}
          aria-label={t("shell.titleBar.searchAria")}
          onClick={() => useInterfaceStore.getState().setCommandPaletteOpen(true)}
        >
          <IconSearch size={14} stroke={1.6} />
          <span className="qm-searchbtn__text">{t("shell.titleBar.searchPlaceholder")}</span>
          <kbd className="qm-keycap">{chord("command_palette")}</kbd>
        </button>
      </div>
      <div className="qm-titlebar__right">
        {vault && (
          <button type="button" className="qm-tb-btn" title={t("shell.titleBar.newNote", { shortcut: chord("new_note") })} aria-label={t("shell.titleBar.newNote", { shortcut: chord("new_note") })} onClick={() => void createNote()}>
            <IconPlus size={16} stroke={1.6} />
          </button>
        )}
        <button type="button" className="qm-tb-btn" title={t("shell.titleBar.settings", { shortcut: chord("settings") })} aria-label={t("shell.titleBar.settings", { shortcut: chord("settings") })} onClick={openSettings}>
          <IconSettings size={16} stroke={1.6} />
        </button>
        <button
          type="button"
          className="qm-tb-btn"
          title={t(rightOpen ? "shell.titleBar.hideRightPanel" : "shell.titleBar.showRightPanel")}
          aria-label={t(rightOpen ? "shell.titleBar.hideRightPanel" : "shell.titleBar.showRightPanel")}
          onClick={() => useLayoutStore.getState().toggleRightPanel()}
        >
          <IconLayoutSidebarRight size={16} stroke={1.6} />
        </button>
        {drawsWindowControls() && (
          <>
            <span className="qm-titlebar__divider" />
            <WindowControls />
          </>
        )}
      </div>
    </header>
  );
}
