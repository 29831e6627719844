import { errorText } from "../core/appError";
import { closeVault, relocateVault } from "../actions/vaultOps";
import { useI18n } from "../i18n/useI18n";
import { translate } from "../i18n/translate";
import { addToast } from "../stores/interfaceStore";
import { useVaultMissingStore } from "../stores/vaultMissingStore";
import { chooseFolder } from "./folderChooser";
import "./conflictBar.css";

/** Says that the vault folder is gone and offers to find it again or to close the vault. */
export function VaultMissingBar() {
  const missing = useVaultMissingStore((s) => s.missing);
  const { t } = useI18n();
  if (!missing) return null;
  const locate = async () => {
    try {
      const root = await chooseFolder(translate("vaultMissing.locateTitle"));
      if (root) await relocateVault(root);
    } catch (error) {
      addToast({ title: translate("vaultMissing.failed"), description: errorText(error, translate), variant: "danger" });
    }
  };
  const close = async () => {
    try {
      await closeVault();
    } catch (error) {
      addToast({ title: errorText(error, translate), variant: "danger" });
    }
  };
  return (
    <div className="qm-conflict-bar qm-conflict-bar--danger qm-vault-missing" role="alert">
      <span>{t("vaultMissing.message")}</span>
      <button type="button" className="qm-btn qm-btn--ink" onClick={() => void locate()}>
        {t("vaultMissing.locate")}
      </button>
      <button type="button" className="qm-btn" onClick={() => void close()}>
        {t("vaultMissing.close")}
      </button>
    </div>
  );
}
