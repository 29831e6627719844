import { create } from "zustand";
import { errorText, isErrorCode, toAppError } from "../core/appError";
import { commands } from "../core/commands";
import type { VaultInfo } from "../core/records";
import { resolveLanguage, setDocumentLanguage, translate } from "../i18n/translate";
import { isGlobalShortcutUsable } from "./platformInfo";
import { listen } from "../shell";
import {
  defaultConfig,
  type AppConfig,
  type BehaviorSection,
  type EditorSection,
  type SyncSection,
  type ThemeSection,
  type UiSection,
} from "../core/appConfig";
import { addToast } from "./interfaceStore";

// The front end's one copy of the configuration. Setters change it in memory and a save follows
// once changes pause, so dragging a slider writes once; a copy that failed to load is never
// saved over the user's file.

export const configSaveDelayMs = 400;

/** What applying the configuration means to the appearance and writing statistics modules. */
export interface ConfigAppliers {
  applyTheme(theme: ThemeSection): void;
  applyInterfaceFont(fontId: string): void;
  applyNoteFont(fontId: string): void;
  setWritingDays(days: Record<string, number>): void;
}

const appliers: ConfigAppliers = {
  applyTheme: () => undefined,
  applyInterfaceFont: () => undefined,
  applyNoteFont: () => undefined,
  setWritingDays: () => undefined,
};

export function registerConfigAppliers(next: Partial<ConfigAppliers>): void {
  Object.assign(appliers, next);
}

interface State {
  config: AppConfig;
  loaded: boolean;
  saveDisabled: boolean;
}

interface Actions {
  load(): Promise<AppConfig>;
  save(): Promise<void>;
  flush(): Promise<void>;
  setVault(vault: VaultInfo | null): void;
  setTheme(id: string): void;
  setThemeMode(mode: string): void;
  setAccent(accent: string): void;
  setEmojiStyle(style: string): void;
  setEditor(change: Partial<EditorSection>): void;
  setUi(change: Partial<UiSection>): void;
  setBehavior(change: Partial<BehaviorSection>): void;
  setWriting(days: Record<string, number>): void;
  setSync(change: Partial<SyncSection>): Promise<void>;
}

let pendingSave: ReturnType<typeof setTimeout> | undefined;

function cancelPendingSave(): void {
  clearTimeout(pendingSave);
  pendingSave = undefined;
}

function applyLanguage(setting: string | undefined, tellCore: boolean): void {
  const language = resolveLanguage(setting || "system");
  setDocumentLanguage(language);
  if (tellCore) commands.appSetLanguage(language).catch(() => undefined);
}

export const useConfigStore = create<State & Actions>()((set, get) => {
  /** Saves the configuration this change produced (not a later one) once changes pause. */
  function scheduleConfigSave(config: AppConfig): void {
    if (get().saveDisabled) return;
    cancelPendingSave();
    pendingSave = setTimeout(() => {
      pendingSave = undefined;
      if (get().saveDisabled) return;
      commands.appConfigSave(config).catch((error: unknown) => console.error("Config save failed:", error));
    }, configSaveDelayMs);
  }

  /** Sends at once, cancelling a pending save; the caller words a failure. */
  async function saveConfigNow(config: AppConfig): Promise<void> {
    cancelPendingSave();
    if (get().saveDisabled) return;
    await commands.appConfigSave(config);
  }

  function change(next: AppConfig): AppConfig {
    set({ config: next });
    scheduleConfigSave(next);
    return next;
  }

  const section = <K extends "theme" | "editor" | "ui" | "behavior">(key: K, patch: Partial<AppConfig[K]>) => {
    const config = get().config;
    return change({ ...config, [key]: { ...config[key], ...patch } });
  };

  return {
    config: defaultConfig,
    loaded: false,
    saveDisabled: false,

    async load() {
      try {
        const { config, wasReset } = await commands.appConfigLoad();
        set({ config, loaded: true, saveDisabled: false });
        appliers.applyTheme(config.theme);
        applyLanguage(config.ui.language, true);
        appliers.setWritingDays(config.writing?.days ?? {});
        appliers.applyInterfaceFont(config.ui.fontFamily);
        if (config.editor.fontFamily) appliers.applyNoteFont(config.editor.fontFamily);
        if (wasReset) {
          addToast({
            title: translate("toasts.settings.configResetTitle"),
            description: translate("toasts.settings.configResetDesc"),
            variant: "danger",
          });
        }
        return config;
      } catch (raw) {
        const error = toAppError(raw);
        const toast = { title: translate("toasts.settings.loadConfigFailed"), description: error.message };
        if (isErrorCode(error, "validation")) {
          set({ config: defaultConfig, loaded: true });
          addToast({ ...toast, variant: "danger" });
          appliers.applyTheme(defaultConfig.theme);
          appliers.applyInterfaceFont(defaultConfig.ui.fontFamily);
          applyLanguage("system", false);
          return defaultConfig;
        }
        // Keep the defaults but never write them over a file we could not read.
        set({ loaded: true, saveDisabled: true });
        addToast({ ...toast, variant: "danger" });
        throw error;
      }
    },

    async save() {
      if (get().saveDisabled) return;
      await commands.appConfigSave(get().config);
    },

    async flush() {
      cancelPendingSave();
      if (get().saveDisabled) return;
      await commands.appConfigSave(get().config).catch((error: unknown) => console.error("Config flush failed:", error));
    },

    setVault: (vault) => set((s) => ({ config: { ...s.config, vault } })),
    setTheme(id) {
      appliers.applyTheme(section("theme", { id }).theme);
    },
    setThemeMode(mode) {
      appliers.applyTheme(section("theme", { mode }).theme);
    },
    setAccent(accent) {
      appliers.applyTheme(section("theme", { accent }).theme);
    },
    setEmojiStyle(emojiStyle) {
      appliers.applyTheme(section("theme", { emojiStyle }).theme);
    },
    setEditor(patch) {
      section("editor", patch);
      if (patch.fontFamily !== undefined) appliers.applyNoteFont(patch.fontFamily);
    },
    setUi(patch) {
      section("ui", patch);
      if (patch.fontFamily !== undefined) appliers.applyInterfaceFont(patch.fontFamily);
      if (patch.language !== undefined) applyLanguage(patch.language, true);
    },
    setBehavior(patch) {
      const { behavior } = section("behavior", patch);
      const shortcutChanged = "quickCaptureEnabled" in patch || "quickCaptureShortcut" in patch;
      if (shortcutChanged && isGlobalShortcutUsable()) {
        const shortcut = behavior.quickCaptureEnabled ? behavior.quickCaptureShortcut : null;
        commands.quickCaptureRegister(shortcut).catch((error: unknown) =>
          addToast({
            title: translate("toasts.settings.hotkeyFailed"),
            description: errorText(error, translate),
            variant: "warning",
          }),
        );
      }
    },
    setWriting: (days) => void change({ ...get().config, writing: { days } }),

    async setSync(patch) {
      try {
        if ("target" in patch) await commands.syncTargetSet(patch.target ?? null);
        if ("intervalMinutes" in patch) {
          const config = get().config;
          await saveConfigNow({ ...config, sync: { ...config.sync, intervalMinutes: patch.intervalMinutes ?? 0 } });
        }
      } catch (error) {
        addToast({ title: translate("toasts.settings.saveFailed"), description: errorText(error, translate), variant: "danger" });
        throw error;
      }
      set((s) => ({ config: { ...s.config, sync: { ...s.config.sync, ...patch } } }));
    },
  };
});

/**
 * Follows the core's changes of the `sync` section (it has already written them, so nothing is
 * saved). Called once when the page starts; a failed subscription is ignored.
 */
export function followSyncChanges(): void {
  listen<Partial<SyncSection>>("config:sync-changed", ({ payload }) => {
    if (!payload || typeof payload !== "object") return;
    useConfigStore.setState((s) => ({ config: { ...s.config, sync: { ...s.config.sync, ...payload } } }));
  }).catch(() => undefined);
}

/** Tests only: forget a pending save. */
export function cancelConfigSaveForTests(): void {
  cancelPendingSave();
}
