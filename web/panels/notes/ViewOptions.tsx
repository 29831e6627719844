import { useEffect, useRef } from "react";
import { useI18n } from "../../app/i18n/useI18n";
import { useConfigStore } from "../../app/stores/configStore";
import { sortChoice, sortFromChoice, type SortChoice } from "./dashboardRules";

const layouts = [
  ["cards", "dashboard.cards", "dashboard.cardsDesc"],
  ["list", "dashboard.list", "dashboard.listDesc"],
  ["gallery", "dashboard.gallery", "dashboard.galleryDesc"],
] as const;

const sorts: [SortChoice, string][] = [
  ["updated-desc", "dashboard.sortRecent"],
  ["updated-asc", "dashboard.sortOldest"],
  ["title-asc", "dashboard.sortTitleAsc"],
  ["title-desc", "dashboard.sortTitleDesc"],
  ["words-desc", "dashboard.sortMostWords"],
  ["words-asc", "dashboard.sortFewestWords"],
];

function Toggle({ label, checked, onChange }: { label: string; checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="qm-dash-switch">
      <span>{label}</span>
      <input type="checkbox" role="switch" checked={checked} onChange={(e) => onChange(e.target.checked)} />
    </label>
  );
}

/** Layout, sort order, grouping and the covers-only switch of the dashboard. */
export function ViewOptions(props: { roomy: boolean; hasCategories: boolean; showCoverSwitch: boolean; coversOnly: boolean; onCoversOnly: (on: boolean) => void; onClose: () => void }) {
  const { t } = useI18n();
  const behavior = useConfigStore((s) => s.config.behavior);
  const setBehavior = useConfigStore((s) => s.setBehavior);
  const ref = useRef<HTMLDivElement>(null);
  const { onClose } = props;

  useEffect(() => {
    const press = (e: PointerEvent) => {
      const target = e.target as Element;
      if (!ref.current?.contains(target) && !target.closest?.(".qm-dash-options-anchor")) onClose();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      onClose();
    };
    window.addEventListener("pointerdown", press, true);
    window.addEventListener("keydown", key, true);
    return () => {
      window.removeEventListener("pointerdown", press, true);
      window.removeEventListener("keydown", key, true);
    };
  }, [onClose]);

  return (
    <div ref={ref} className="qm-dash-options" role="dialog" aria-label={t("dashboard.viewOptions")}>
      {props.roomy && (
        <div className="qm-dash-options-row">
          <span className="qm-dash-options-label">{t("dashboard.layout")}</span>
          <div className="qm-segmented" role="radiogroup" aria-label={t("dashboard.noteLayout")}>
            {layouts.map(([mode, label, desc]) => (
              <button
                key={mode}
                type="button"
                role="radio"
                aria-checked={behavior.dashboardViewMode === mode}
                title={t(desc)}
                className={`qm-segmented__item${behavior.dashboardViewMode === mode ? " is-on" : ""}`}
                onClick={() => setBehavior({ dashboardViewMode: mode })}
              >
                {t(label)}
              </button>
            ))}
          </div>
        </div>
      )}
      <label className="qm-dash-options-row">
        <span className="qm-dash-options-label">{t("dashboard.sort")}</span>
        <select
          aria-label={t("dashboard.sortNotes")}
          value={sortChoice(behavior.dashboardSortBy, behavior.dashboardSortOrder)}
          onChange={(e) => {
            const { by, order } = sortFromChoice(e.target.value as SortChoice);
            setBehavior({ dashboardSortBy: by, dashboardSortOrder: order });
          }}
        >
          {sorts.map(([value, label]) => (
            <option key={value} value={value}>
              {t(label)}
            </option>
          ))}
        </select>
      </label>
      {props.hasCategories && (
        <Toggle label={t("dashboard.groupByCategory")} checked={behavior.dashboardGroupBy === "category"} onChange={(on) => setBehavior({ dashboardGroupBy: on ? "category" : "none" })} />
      )}
      {props.showCoverSwitch && <Toggle label={t("dashboard.coversOnly")} checked={props.coversOnly} onChange={props.onCoversOnly} />}
    </div>
  );
}
