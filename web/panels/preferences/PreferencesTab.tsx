import { IconAdjustmentsHorizontal, IconX } from "@tabler/icons-react";
import { useI18n } from "../../app/i18n/useI18n";
import { useLayoutStore } from "../../app/stores/layoutStore";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import { consumeDragClick, startDrag } from "../../app/stores/prefsDrag";

/** The "Preferences" tab in the tab bar while the Preferences are docked as a tab. */
export function PreferencesTab() {
  const { t } = useI18n();
  const open = useInterfaceStore((s) => s.settingsTab !== null);
  const active = useInterfaceStore((s) => s.prefsTabActive);
  const placement = useLayoutStore((s) => s.preferencesPlacement);
  if (!open || placement !== "tab") return null;
  const ui = useInterfaceStore.getState;
  return (
    <div
      className={`qm-tab qm-tab--prefs${active ? " qm-tab--active" : ""}`}
      role="tab"
      aria-selected={active}
      tabIndex={active ? 0 : -1}
      title={t("tabs.preferencesTitle")}
      onPointerDown={(e) => startDrag(e, "tab")}
      onClick={() => !consumeDragClick() && ui().setPrefsTabActive(true)}
      onMouseDown={(e) => {
        if (e.button !== 1) return;
        e.preventDefault();
        ui().setSettingsTab(null);
      }}
      onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && (e.preventDefault(), ui().setPrefsTabActive(true))}
    >
      <IconAdjustmentsHorizontal size={14} stroke={1.6} className="qm-tab__icon" />
      <span className="qm-tab__name">{t("tabs.preferences")}</span>
      <button
        type="button"
        className="qm-tab__close"
        title={t("tabs.closePreferences")}
        aria-label={t("tabs.closePreferences")}
        tabIndex={-1}
        onClick={(e) => {
          e.stopPropagation();
          ui().setSettingsTab(null);
        }}
      >
        <IconX size={12} stroke={2} />
      </button>
    </div>
  );
}
