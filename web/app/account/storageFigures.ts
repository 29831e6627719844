import type { CloudStatusRecord } from "../stores/cloudStore";

// The figures of the account card's storage bar: the sizes in bytes for the label, and the bar's
// own figures in whole MiB (the total at least 1) with a percentage of at most 100.

const MIB = 1_048_576;

export function storageFigures(vault: CloudStatusRecord["vault"]) {
  const usedBytes = vault?.used_bytes ?? 0;
  const quotaBytes = vault?.quota_bytes ? vault.quota_bytes : 1;
  const used = Math.round(usedBytes / MIB);
  const total = Math.max(1, Math.round(quotaBytes / MIB));
  const percent = Math.min(100, Math.round((used / total) * 100));
  return { usedBytes, quotaBytes, used, total, percent };
}
