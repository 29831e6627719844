import { IconX } from "@tabler/icons-react";
import { useI18n } from "../../app/i18n/useI18n";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import { OutlinePanel } from "./OutlinePanel";

/** The outline beside the open note, shown while the tab bar's outline button is on. */
export function OutlinePane() {
  const { t } = useI18n();
  const open = useInterfaceStore((s) => s.outlineOpen);
  if (!open) return null;
  return (
    <aside className="qm-outline-pane" aria-label={t("outlinePanel.label")} data-print-hide="true">
      <div className="qm-outline-pane__head">
        <span>{t("outlinePanel.label")}</span>
        <button type="button" className="qm-icon-btn" title={t("tabs.closeOutline")} aria-label={t("tabs.closeOutline")} onClick={() => useInterfaceStore.getState().setOutlineOpen(false)}>
          <IconX size={13} aria-hidden />
        </button>
      </div>
      <OutlinePanel />
    </aside>
  );
}
