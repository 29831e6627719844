import type { PlatformInfo } from "../core/records";
import { translate } from "../i18n/translate";

// What the core reports about the platform, held page-wide. Until `platform_info` answers every
// flag is false and the system is "other".

export const defaultPlatformInfo: PlatformInfo = {
  os: "other",
  isMobile: false,
  supportsTray: false,
  supportsGlobalShortcut: false,
  trayActive: false,
  globalShortcutUsable: false,
};

let current: PlatformInfo = defaultPlatformInfo;
const listeners = new Set<(info: PlatformInfo) => void>();

export function getPlatformInfo(): PlatformInfo {
  return current;
}

export function setPlatformInfo(info: PlatformInfo): void {
  current = info;
  for (const listener of [...listeners]) {
    try {
      listener(info);
    } catch {
      // One listener's failure must not keep the others from hearing of the change.
    }
  }
}

export function onPlatformInfo(listener: (info: PlatformInfo) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export const isWindows = () => current.os === "windows";
export const isAndroid = () => current.os === "android";
export const isMobileShell = () => current.isMobile || current.os === "android";
export const isTrayActive = () => current.trayActive;
export const isGlobalShortcutUsable = () => current.globalShortcutUsable;

export const revealLabel = () => (isWindows() ? "Reveal in Explorer" : "Show in file manager");
// The place deleted folders go, named in the interface language.
export const trashLabel = () => translate(isWindows() ? "settings.vault.trashWindows" : "settings.vault.trashSystem");
export const secretStoreLabel = () =>
  isWindows() ? "Windows Credential Manager" : isAndroid() ? "secure device storage" : "the system keychain";
