import { useCallback, useEffect, useState } from "react";
import { errorText } from "../core/appError";
import type { SyncTarget } from "../core/appConfig";
import { commands } from "../core/commands";
import { translate } from "../i18n/translate";
import { useI18n } from "../i18n/useI18n";
import { addToast } from "../stores/interfaceStore";
import { formatSize, usedPercent } from "./storageSize";

// How much of a sync location is used, and the clean-up of old versions kept there.

type Usage = { used: number; allocated: number } | null | "unknown";

export function StorageUsagePanel({ target, provider }: { target: SyncTarget; provider: string }) {
  const { t } = useI18n();
  const [usage, setUsage] = useState<Usage>(null);
  const [cleaning, setCleaning] = useState(false);

  const read = useCallback(() => {
    let live = true;
    commands.syncStorageUsage(target).then(
      (answer) => live && setUsage(answer ?? null),
      () => live && setUsage("unknown"),
    );
    return () => {
      live = false;
    };
  }, [target]);
  useEffect(read, [read]);

  async function cleanUp(): Promise<void> {
    setCleaning(true);
    try {
      const result = await commands.syncCleanup(target);
      addToast({
        title:
          result.deleted === 0
            ? t("settings.sync.cleanupNothing")
            : t("settings.sync.cleanupDone", { count: result.deleted, size: formatSize(result.bytes) }),
        variant: "success",
      });
      read();
    } catch (error) {
      addToast({ title: t("settings.sync.cleanupFailed"), description: errorText(error, translate), variant: "danger" });
    } finally {
      setCleaning(false);
    }
  }

  const percent = usage && usage !== "unknown" ? usedPercent(usage.used, usage.allocated) : 0;
  const full = percent >= 90;
  return (
    <div className="qm-sync-storage" data-testid="sync-storage">
      {usage === "unknown" && <p className="qm-prefs-row__desc">{t("settings.sync.storageUnknown", { provider })}</p>}
      {usage && usage !== "unknown" && (
        <>
          <p className={`qm-prefs-row__desc${full ? " is-danger" : ""}`}>
            {t("settings.sync.storageUsed", { used: formatSize(usage.used), total: formatSize(usage.allocated), percent })}
          </p>
          <div
            className={`qm-sync-storage__bar${full ? " is-danger" : ""}`}
            role="progressbar"
            aria-label={t("settings.sync.storageAria", { provider })}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent}
          >
            <span style={{ width: `${percent}%` }} />
          </div>
          {full && (
            <p className="qm-prefs-error" role="alert">
              {t("settings.sync.storageNearlyFull", { provider })}
            </p>
          )}
        </>
      )}
      <p className="qm-prefs-row__desc">{t("settings.sync.cleanupDesc", { provider })}</p>
      <div className="qm-prefs-buttons">
        <button type="button" className="qm-prefs-btn" disabled={cleaning} aria-busy={cleaning} onClick={() => void cleanUp()}>
          {t("settings.sync.cleanup")}
        </button>
      </div>
    </div>
  );
}
