import { useI18n } from "../i18n/useI18n";
import { resolveConflict, type ConflictChoice } from "../actions/saving";
import { closeNote, openNote } from "../actions/openNote";
import { refreshTree } from "../actions/vaultChange";
import { useNotesStore } from "../stores/notesStore";
import { useInterfaceStore } from "../stores/interfaceStore";
import { translate } from "../i18n/translate";
import { useVaultMissingStore } from "../stores/vaultMissingStore";
import "./conflictBar.css";

const deps = { openNote, closeNote, refreshTree };

/**
 * "Close" on a note gone from the disk: with text typed since the last save it asks first, since
 * that text exists nowhere else; the way out it offers by default keeps the text.
 */
function closeDeleted(): void {
  if (!useNotesStore.getState().isDirty) return void resolveConflict("close", deps);
  useInterfaceStore.getState().setConfirm({
    title: translate("editor.conflict.closeUnsavedTitle"),
    body: translate("editor.conflict.closeUnsavedBody"),
    confirmLabel: translate("editor.conflict.closeUnsavedConfirm"),
    cancelLabel: translate("editor.conflict.closeUnsavedKeep"),
    destructive: true,
    extraAction: {
      label: translate("editor.conflict.recreate"),
      onClick: async () => {
        useInterfaceStore.getState().setConfirm(null);
        await resolveConflict("recreate", deps);
      },
    },
    onConfirm: () => resolveConflict("close", deps),
  });
}

/** Shown over the editor once the file changed under the text being edited. */
export function ConflictBar() {
  const conflict = useNotesStore((s) => s.diskConflict);
  const vaultMissing = useVaultMissingStore((s) => s.missing);
  const { t } = useI18n();
  // While the whole vault folder is missing, its own notice says what can be done.
  if (!conflict || vaultMissing) return null;
  const choose = (choice: ConflictChoice) => void resolveConflict(choice, deps);
  const deleted = conflict.type === "deleted";
  return (
    <div className={`qm-conflict-bar qm-conflict-bar--${deleted ? "danger" : "warning"}`} role="alert">
      <span>{t(deleted ? "editor.conflict.deletedMessage" : "editor.conflict.modifiedMessage")}</span>
      {deleted ? (
        <>
          <button type="button" className="qm-btn qm-btn--ink" onClick={() => choose("recreate")}>
            {t("editor.conflict.recreate")}
          </button>
          <button type="button" className="qm-btn" onClick={closeDeleted}>
            {t("editor.conflict.close")}
          </button>
        </>
      ) : (
        <>
          <button type="button" className="qm-btn qm-btn--ink" title={t("editor.conflict.keepBothTitle")} onClick={() => choose("keepBoth")}>
            {t("editor.conflict.keepBoth")}
          </button>
          <button type="button" className="qm-btn" title={t("editor.conflict.useDiskTitle")} onClick={() => choose("reload")}>
            {t("editor.conflict.useDisk")}
          </button>
          <button type="button" className="qm-btn" title={t("editor.conflict.keepMineTitle")} onClick={() => choose("overwrite")}>
            {t("editor.conflict.keepMine")}
          </button>
        </>
      )}
    </div>
  );
}
