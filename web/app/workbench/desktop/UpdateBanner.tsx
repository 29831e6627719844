import { IconInfoCircle, IconX } from "@tabler/icons-react";
import { useEffect } from "react";
import { appVersion, downloadPageUrl } from "../../buildInfo";
import { useI18n } from "../../i18n/useI18n";
import { formatVersionLabel, isNewerVersion } from "../../model/appVersion";
import { openUrl } from "../../shell/opener";
import { useConfigStore } from "../../stores/configStore";
import { addToast } from "../../stores/interfaceStore";
import { useUpdateStore } from "../../stores/updateStore";
import { Button, IconButton } from "../../ui/Button";
import "./updateBanner.css";

/** One line under the title bar while a newer version of the application is published. */
export function UpdateBanner() {
  const { t } = useI18n();
  const checkUpdates = useConfigStore((s) => s.config.behavior?.checkUpdates);
  const latest = useUpdateStore((s) => s.updateInfo);
  const dismissed = useUpdateStore((s) => s.dismissed);

  // Asked when the notice first shows and again whenever the setting changes; a notice already
  // shown stays when the setting is turned off. Asked on a task of its own: the window may be
  // drawing its first note.
  useEffect(() => {
    if (checkUpdates === false) return;
    const timer = setTimeout(() => void useUpdateStore.getState().checkUpdate(), 0);
    return () => clearTimeout(timer);
  }, [checkUpdates]);

  if (dismissed || !latest || !isNewerVersion(latest.version, appVersion())) return null;
  const download = () => {
    openUrl(downloadPageUrl()).catch(() => addToast({ title: t("toasts.openLink.openLinkFailed"), variant: "danger" }));
  };
  return (
    <div className="qm-update-banner" role="status">
      <IconInfoCircle size={16} className="qm-update-banner__icon" aria-hidden />
      <span className="qm-update-banner__text">
        {t("update.banner", { version: formatVersionLabel(latest.version, latest.date), date: latest.date })}
      </span>
      <Button variant="primary" size="sm" onClick={download}>
        {t("update.download")}
      </Button>
      <IconButton title={t("update.dismiss")} size="sm" onClick={() => useUpdateStore.getState().dismiss()}>
        <IconX size={14} aria-hidden />
      </IconButton>
    </div>
  );
}
