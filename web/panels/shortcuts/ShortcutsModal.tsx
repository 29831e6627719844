import { IconKeyboard } from "@tabler/icons-react";
import { useMemo, useRef, useState } from "react";
import { useI18n } from "../../app/i18n/useI18n";
import { isShortcutBuilt } from "../../app/model/unbuilt";
import { useConfigStore } from "../../app/stores/configStore";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import { displayChord, useShortcutStore } from "../../app/stores/shortcuts";
import { Button } from "../../app/ui/Button";
import { EmptyState } from "../../app/ui/EmptyState";
import { Modal } from "../../app/ui/Modal";
import { appSections, fixedSections, searchSheet, type SheetRow } from "./sheetRules";
import "./shortcuts.css";

// Every key the user can press on one searchable page: the app's own shortcuts as they are bound
// now, then the editor's fixed keys, the Markdown typed as you write, and the mouse.

export default function ShortcutsModal({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  if (!isOpen) return null;
  return <Sheet onClose={onClose} />;
}

function Keys({ row, or }: { row: SheetRow; or: string }) {
  return (
    <span className="qm-sheet-keys">
      {row.keys.map((key, at) => (
        <span key={at} className="qm-sheet-key">
          {at > 0 && <span className="qm-sheet-or">{or}</span>}
          {row.typed ? <code>{key}</code> : <kbd className="qm-keycap">{displayChord(key)}</kbd>}
        </span>
      ))}
    </span>
  );
}

function Sheet({ onClose }: { onClose: () => void }) {
  const { t, resolvedLang } = useI18n();
  const searchRef = useRef<HTMLInputElement>(null);
  const [search, setSearch] = useState("");
  const custom = useShortcutStore((s) => s.customShortcuts);
  const captureShortcut = useConfigStore((s) => s.config.behavior.quickCaptureShortcut);

  const sections = useMemo(() => {
    const text = (key: string) => {
      const found = t(key);
      return found === key ? undefined : found;
    };
    const entries = useShortcutStore.getState().getAllShortcuts().filter((e) => isShortcutBuilt(e.id));
    return [...appSections(entries, text, captureShortcut), ...fixedSections(text)];
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [custom, captureShortcut, resolvedLang]);
  const shown = useMemo(() => searchSheet(sections, search), [sections, search]);

  const changeShortcuts = () => {
    onClose();
    useInterfaceStore.getState().setSettingsTab("shortcuts");
  };

  return (
    <Modal isOpen onClose={onClose} title={t("cheatsheet.title")} maxWidth={940} bodyPadding={0} initialFocusRef={searchRef}>
      <div className="qm-sheet">
        <div className="qm-sheet-search">
          <input
            ref={searchRef}
            type="search"
            value={search}
            placeholder={t("cheatsheet.searchPlaceholder")}
            aria-label={t("cheatsheet.searchLabel")}
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
        <div className="qm-sheet-body">
          {shown.length === 0 ? (
            <EmptyState icon={<IconKeyboard size={22} />} message={t("cheatsheet.noMatch")} description={t("cheatsheet.noMatchHint")} />
          ) : (
            <div className="qm-sheet-columns">
              {shown.map((section) => (
                <section key={section.id} className="qm-sheet-section" data-sheet-section={section.id}>
                  <h3>{section.title}</h3>
                  <ul>
                    {section.rows.map((row) => (
                      <li key={row.id} className="qm-sheet-row" title={row.hint} data-sheet-row={row.id}>
                        <span className="qm-sheet-label">
                          {row.label}
                          {row.custom && <span className="qm-sheet-changed">{t("cheatsheet.changed")}</span>}
                        </span>
                        <Keys row={row} or={t("cheatsheet.or")} />
                      </li>
                    ))}
                  </ul>
                </section>
              ))}
            </div>
          )}
        </div>
        <div className="qm-sheet-footer">
          <span>
            <kbd className="qm-keycap">F1</kbd> {t("cheatsheet.footer")}
          </span>
          <Button variant="ghost" size="sm" onClick={changeShortcuts}>
            {t("cheatsheet.change")}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
