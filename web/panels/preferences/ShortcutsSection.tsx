import { IconAlertTriangle, IconRotate } from "@tabler/icons-react";
import { useEffect, useMemo, useState } from "react";
import { translate } from "../../app/i18n/translate";
import { useI18n } from "../../app/i18n/useI18n";
import { isShortcutBuilt } from "../../app/model/unbuilt";
import { chordOf, displayChord, useShortcutStore } from "../../app/stores/shortcuts";
import { addToast, useInterfaceStore } from "../../app/stores/interfaceStore";
import { filterShortcuts } from "./prefsRules";

const categories = ["all", "navigation", "editing", "view", "general"] as const;

function Keys({ chord }: { chord: string }) {
  return (
    <>
      {displayChord(chord)
        .split("+")
        .filter(Boolean)
        .map((k, i) => (
          <kbd key={i}>{k}</kbd>
        ))}
    </>
  );
}

export function ShortcutsSection() {
  const { t } = useI18n();
  useShortcutStore((s) => s.customShortcuts);
  // Keys of views this build does not have yet are not offered for binding.
  const entries = useShortcutStore.getState().getAllShortcuts().filter((s) => isShortcutBuilt(s.id));
  const [query, setQuery] = useState("");
  const [category, setCategory] = useState<string>("all");
  const [recording, setRecording] = useState<string | null>(null);
  const [error, setError] = useState<{ id: string; message: string } | null>(null);
  const shown = useMemo(() => filterShortcuts(entries, category, query), [entries, category, query]);

  useEffect(() => {
    if (!recording) return;
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      if (e.key === "Escape") return (setRecording(null), setError(null));
      const chord = chordOf(e);
      if (!chord) return;
      const result = useShortcutStore.getState().setShortcut(recording, chord);
      if (result.success) {
        setRecording(null);
        setError(null);
        addToast({ title: translate("settings.shortcuts.updated"), description: translate("settings.shortcuts.updatedDesc", { shortcut: displayChord(chord) }), variant: "success" });
      } else {
        setError({ id: recording, message: result.error ?? translate("settings.shortcuts.invalid") });
        addToast({ title: translate("settings.shortcuts.conflict"), description: result.error ?? translate("settings.shortcuts.conflictDesc"), variant: "danger" });
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [recording]);

  const label = (id: string, fallback: string) => {
    const key = `shortcuts.items.${id}.label`;
    const text = t(key);
    return text === key ? fallback : text;
  };
  const description = (id: string, fallback: string) => {
    const key = `shortcuts.items.${id}.description`;
    const text = t(key);
    return text === key ? fallback : text;
  };
  const toggleRecording = (id: string) => {
    setError(null);
    setRecording(recording === id ? null : id);
  };
  const resetAll = () =>
    useInterfaceStore.getState().setConfirm({
      title: translate("settings.shortcuts.resetAllTitle"),
      body: translate("settings.shortcuts.resetAllBody"),
      confirmLabel: translate("settings.shortcuts.resetAll"),
      destructive: true,
      onConfirm: () => {
        useShortcutStore.getState().resetAllShortcuts();
        setRecording(null);
        setError(null);
        addToast({ title: translate("settings.shortcuts.allReset"), description: translate("settings.shortcuts.allResetDesc"), variant: "success" });
      },
    });

  return (
    <div className="qm-prefs-section">
      <div className="qm-prefs-heading">
        <h3>{t("settings.shortcuts.heading")}</h3>
        <p>{t("settings.shortcuts.desc")}</p>
      </div>
      <input className="qm-prefs-search" placeholder={t("settings.shortcuts.search")} aria-label={t("settings.shortcuts.search")} value={query} onChange={(e) => setQuery(e.target.value)} />
      <div className="qm-prefs-choice">
        {categories.map((c) => (
          <button key={c} type="button" className={`qm-prefs-btn${category === c ? " qm-prefs-btn--primary" : ""}`} aria-pressed={category === c} onClick={() => setCategory(c)}>
            {t(`settings.shortcuts.categories.${c}`)}
          </button>
        ))}
      </div>
      {error && (
        <div className="qm-prefs-alert" role="alert">
          <IconAlertTriangle size={14} /> {error.message}
        </div>
      )}
      {shown.length === 0 ? (
        <p className="qm-muted">{t("settings.shortcuts.noMatch", { query: query.trim() })}</p>
      ) : (
        <ul className="qm-prefs-shortcuts">
          {shown.map((s) => {
            const name = label(s.id, s.label);
            return (
              <li key={s.id} className={`qm-prefs-shortcut${recording === s.id ? " is-recording" : ""}`}>
                <div className="qm-prefs-row__text">
                  <div className="qm-prefs-row__title">
                    {name} {s.isCustomized && <span className="qm-font-badge">{t("settings.shortcuts.custom")}</span>}
                  </div>
                  <div className="qm-prefs-row__desc">{description(s.id, s.description)}</div>
                </div>
                {recording === s.id ? (
                  <span className="qm-prefs-recording">{t("settings.shortcuts.pressKeys")}</span>
                ) : (
                  <button type="button" className="qm-prefs-keys" title={t("settings.shortcuts.clickToEdit")} onClick={() => toggleRecording(s.id)}>
                    <Keys chord={s.key} />
                  </button>
                )}
                <button type="button" className="qm-prefs-btn" onClick={() => toggleRecording(s.id)}>
                  {t(recording === s.id ? "settings.shortcuts.cancel" : "settings.shortcuts.edit")}
                </button>
                {s.isCustomized && (
                  <button
                    type="button"
                    className="qm-icon-btn"
                    title={t("settings.shortcuts.resetOne")}
                    aria-label={t("settings.shortcuts.resetOne")}
                    onClick={() => {
                      useShortcutStore.getState().resetShortcut(s.id);
                      addToast({ title: translate("settings.shortcuts.resetDone"), description: translate("settings.shortcuts.resetDoneDesc", { name, key: displayChord(s.defaultKey) }) });
                    }}
                  >
                    <IconRotate size={13} />
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      )}
      <div className="qm-prefs-buttons">
        <button type="button" className="qm-prefs-btn" onClick={resetAll}>
          {t("settings.shortcuts.resetAll")}
        </button>
      </div>
    </div>
  );
}
