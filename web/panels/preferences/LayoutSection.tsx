import { IconArrowDown, IconArrowUp } from "@tabler/icons-react";
import { translate } from "../../app/i18n/translate";
import { useI18n } from "../../app/i18n/useI18n";
import { inPlacement } from "../../app/model/layoutRules";
import { useLayoutStore } from "../../app/stores/layoutStore";
import { SectionIcon } from "../../app/icons/SectionIcon";
import { isNoteCard, placementAllowed, type Placement } from "../../app/model/sections";
import { addToast, useInterfaceStore } from "../../app/stores/interfaceStore";
import { widgetMovePosition } from "./prefsRules";
import { sectionTitle } from "../../app/i18n/sectionTitle";

// The placement labels are English in both languages.
const placements: [Placement, string][] = [
  ["left", "Left panel"],
  ["right", "Right panel"],
  ["home", "Home"],
  ["floating", "Own window"],
  ["hidden", "Hidden"],
];

function PanelCard({ side }: { side: "left" | "right" }) {
  const { t } = useI18n();
  const open = useLayoutStore((s) => (side === "left" ? s.leftPanelOpen : s.rightPanelOpen));
  const min = useLayoutStore((s) => (side === "left" ? s.leftPanelMinimized : s.rightPanelMinimized));
  const layout = useLayoutStore.getState;
  const [hide, show] = side === "left" ? ["settings.layout.hidePanel", "settings.layout.showPanel"] : ["settings.layout.hideMargin", "settings.layout.showMargin"];
  return (
    <div className="qm-prefs-card">
      <div className="qm-prefs-card__head">
        <span className="qm-prefs-row__title">{t(side === "left" ? "settings.layout.left" : "settings.layout.right")}</span>
        <span className="qm-font-badge">{t(open ? "settings.layout.open" : "settings.layout.hidden")}</span>
      </div>
      <div className="qm-prefs-buttons">
        <button type="button" className={`qm-prefs-btn${open ? " qm-prefs-btn--primary" : ""}`} onClick={() => (side === "left" ? layout().setLeftPanelOpen(!open) : layout().setRightPanelOpen(!open))}>
          {t(open ? hide : show)}
        </button>
        <button type="button" className={`qm-prefs-btn${min ? " qm-prefs-btn--primary" : ""}`} disabled={!open} onClick={() => (side === "left" ? layout().toggleLeftPanelMinimized() : layout().toggleRightPanelMinimized())}>
          {t(min ? "settings.layout.expand" : "settings.layout.collapse")}
        </button>
      </div>
    </div>
  );
}

function confirmReset(): void {
  useInterfaceStore.getState().setConfirm({
    title: translate("settings.layout.resetTitle"),
    body: translate("settings.layout.resetBody"),
    confirmLabel: translate("settings.layout.reset"),
    destructive: true,
    onConfirm: () => {
      useLayoutStore.getState().resetLayout();
      addToast({ title: translate("settings.layout.resetDone"), variant: "success" });
    },
  });
}

export function LayoutSection() {
  const { t } = useI18n();
  const sections = useLayoutStore((s) => s.sections);
  const layout = useLayoutStore.getState;
  return (
    <div className="qm-prefs-section">
      <h3 className="qm-prefs-title">{t("settings.layout.heading")}</h3>
      <div className="qm-prefs-cards">
        <PanelCard side="left" />
        <PanelCard side="right" />
      </div>
      <div className="qm-prefs-heading qm-prefs-heading--row">
        <div>
          <h3>{t("settings.layout.widgets")}</h3>
          <p>{t("settings.layout.widgetsDesc")}</p>
        </div>
        <button type="button" className="qm-prefs-btn qm-prefs-btn--ghost" onClick={confirmReset}>
          {t("settings.layout.reset")}
        </button>
      </div>
      <ul className="qm-prefs-widgets">
        {placements.flatMap(([placement]) => {
          // Positions count the whole placement, note cards on Home included.
          const full = inPlacement(sections, placement);
          const list = full.filter((s) => !isNoteCard(s.id));
          return list.map((s, i) => (
            <li key={s.id} className="qm-prefs-widget">
              <SectionIcon name={s.icon} />
              <span className="qm-prefs-widget__title">{sectionTitle(s)}</span>
              <select className="qm-dash-select" aria-label={t("settings.layout.whereLives", { widget: sectionTitle(s) })} value={s.panel} onChange={(e) => layout().moveSection(s.id, e.target.value as Placement)}>
                {placements
                  .filter(([p]) => placementAllowed(s.id, p))
                  .map(([p, label]) => (
                    <option key={p} value={p}>
                      {label}
                    </option>
                  ))}
              </select>
              {(placement === "left" || placement === "right" || placement === "home") && (
                <>
                  <button type="button" className="qm-icon-btn" disabled={i === 0} aria-label={t("settings.layout.moveUp", { widget: sectionTitle(s) })} title={t("settings.layout.moveUp", { widget: sectionTitle(s) })} onClick={() => layout().moveSection(s.id, placement, widgetMovePosition(full, list, i, "up"))}>
                    <IconArrowUp size={13} />
                  </button>
                  <button type="button" className="qm-icon-btn" disabled={i === list.length - 1} aria-label={t("settings.layout.moveDown", { widget: sectionTitle(s) })} title={t("settings.layout.moveDown", { widget: sectionTitle(s) })} onClick={() => layout().moveSection(s.id, placement, widgetMovePosition(full, list, i, "down"))}>
                    <IconArrowDown size={13} />
                  </button>
                </>
              )}
            </li>
          ));
        })}
      </ul>
    </div>
  );
}
