import { IconAppWindow, IconRefresh, IconInfoCircle, IconKeyboard, IconLayoutGrid, IconPalette, IconServer, IconAdjustmentsHorizontal, IconTypography, IconUser } from "@tabler/icons-react";
import { useEffect, useState, type ReactNode } from "react";
import { useI18n } from "../../app/i18n/useI18n";
import { useLayoutStore } from "../../app/stores/layoutStore";
import { isMobileShell } from "../../app/stores/platformInfo";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import { AboutSection } from "./AboutSection";
import { AppearanceSection } from "./AppearanceSection";
import { EditorSection } from "./EditorSection";
import { GeneralSection } from "./GeneralSection";
import { LayoutSection } from "./LayoutSection";
import { ShortcutsSection } from "./ShortcutsSection";
import { VaultSection } from "./VaultSection";
import { SyncSettings } from "../../app/sync/SyncSettings";
import { AccountSettings } from "../../app/account/AccountSettings";
import "./preferences.css";

type Icon = typeof IconPalette;

export const SETTINGS_SECTIONS: { id: string; icon: Icon; body: () => ReactNode }[] = [
  { id: "appearance", icon: IconPalette, body: () => <AppearanceSection /> },
  { id: "general", icon: IconAdjustmentsHorizontal, body: () => <GeneralSection /> },
  { id: "vault", icon: IconServer, body: () => <VaultSection /> },
  { id: "account", icon: IconUser, body: () => <AccountSettings /> },
  { id: "sync", icon: IconRefresh, body: () => <SyncSettings /> },
  { id: "editor", icon: IconTypography, body: () => <EditorSection /> },
  { id: "layout", icon: IconLayoutGrid, body: () => <LayoutSection /> },
  { id: "shortcuts", icon: IconKeyboard, body: () => <ShortcutsSection /> },
  { id: "about", icon: IconInfoCircle, body: () => <AboutSection /> },
];

// The section picked on the rail outlives a move to another placement (which mounts the content
// afresh) until the open section changes or the Preferences close.
let picked: string | null = null;
useInterfaceStore.subscribe((now, before) => {
  if (now.settingsTab !== before.settingsTab || now.settingsRequest !== before.settingsRequest) picked = null;
});

/** The section rail and the shown section. */
export function SettingsContent({ variant = "wide", docked = false }: { variant?: "wide" | "narrow"; docked?: boolean }) {
  const { t } = useI18n();
  const tab = useInterfaceStore((s) => s.settingsTab);
  const request = useInterfaceStore((s) => s.settingsRequest);
  const placement = useLayoutStore((s) => s.preferencesPlacement);
  const [shown, setShown] = useState(() => picked ?? tab ?? "appearance");
  useEffect(() => {
    if (tab && picked === null) setShown(tab);
  }, [tab, request]);
  const pick = (id: string) => {
    picked = id;
    setShown(id);
  };
  if (tab === null) return null;
  const section = SETTINGS_SECTIONS.find((s) => s.id === shown) ?? SETTINGS_SECTIONS[0];
  const narrow = variant === "narrow";
  return (
    <div className={`qm-prefs qm-prefs--${variant}`} data-modal-scope>
      <nav className="qm-prefs-rail" aria-label={t("settings.sectionsAria")}>
        {SETTINGS_SECTIONS.map(({ id, icon: Glyph }) => (
          <button
            key={id}
            type="button"
            className="qm-prefs-rail__item"
            aria-current={id === section.id ? "page" : undefined}
            title={narrow ? t(`settings.sections.${id}`) : undefined}
            aria-label={narrow ? t(`settings.sections.${id}`) : undefined}
            onClick={() => pick(id)}
          >
            <Glyph size={16} stroke={1.6} />
            {!narrow && <span>{t(`settings.sections.${id}`)}</span>}
          </button>
        ))}
        {/* Offered where it changes something: not inside the floating window itself. */}
        {(narrow || docked) && !isMobileShell() && placement !== "floating" && (
          <button
            type="button"
            className="qm-prefs-rail__item qm-prefs-rail__window"
            title={t("settings.openAsWindowHint")}
            aria-label={narrow ? t("settings.openAsWindowHint") : undefined}
            onClick={() => useLayoutStore.getState().setPreferencesPlacement("floating")}
          >
            <IconAppWindow size={16} stroke={1.6} />
            {!narrow && <span>{t("settings.openAsWindow")}</span>}
          </button>
        )}
      </nav>
      <div className="qm-prefs-content">
        <h2 className="qm-prefs-content__title">{t(`settings.sections.${section.id}`)}</h2>
        {section.body()}
      </div>
    </div>
  );
}
