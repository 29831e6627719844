import { IconArrowLeft, IconArchive, IconFolderOpen, IconInfoCircle, IconLogout, IconMessage, IconPalette, IconPencil, IconTrash, IconUser, IconRefresh, IconDatabase } from "@tabler/icons-react";
import { useEffect, useState } from "react";
import { validateEntryName } from "../../model/entryNames";
import { errorText } from "../../core/appError";
import { commands } from "../../core/commands";
import { findFont } from "../../fonts/fonts";
import { translate } from "../../i18n/translate";
import { LicenceNotices } from "../../ui/licences/LicenceNotices";
import { useI18n } from "../../i18n/useI18n";
import { flushAll } from "../../actions/saving";
import { closeVault } from "../../actions/vaultOps";
import { isAndroid } from "../../stores/platformInfo";
import { chooseTheme } from "../../theme/chooseTheme";
import { resolveScheme, shownTheme } from "../../theme/applyTheme";
import { ACCENTS, chosenAccent, findTheme, isLightTheme, THEMES } from "../../theme/themes";
import { useConfigStore } from "../../stores/configStore";
import { addToast, useInterfaceStore } from "../../stores/interfaceStore";
import { useNotesStore } from "../../stores/notesStore";
import { vaultCountsText } from "../../i18n/vaultCounts";
import { chooseFolder } from "../../ui/folderChooser";
import { ScrollList } from "./lists";
import { Row, SectionHeading, Segmented, ToggleRow, TopBar, iconProps } from "./primitives";
import { openSheet } from "../../stores/sheetStore";
import { folderPathError } from "../../model/touchRules";
import { SyncSettings } from "../../sync/SyncSettings";
import { AccountSettings } from "../../account/AccountSettings";
import { signedInStatus, useCloudStore } from "../../stores/cloudStore";
import { openDialog } from "../../ui/dialogRegistry";

// Settings in the touch shell: the mode switch, then a page per area.

const pages = ["appearance", "editor", "account", "sync", "vault", "about"] as const;
type Page = (typeof pages)[number];
const pageTitle: Record<Page, string> = {
  appearance: "mobile.settings.pagesAppearance",
  editor: "mobile.settings.pagesEditor",
  account: "mobile.settings.pagesAccount",
  sync: "mobile.settings.pagesSync",
  vault: "mobile.settings.pagesVault",
  about: "mobile.settings.pagesAbout",
};
const isPage = (p: string | null): p is Page => p !== null && (pages as readonly string[]).includes(p);

const ui = () => useInterfaceStore.getState();

// The sync row names the kind of the configured target.
const syncKindNames = { korvaneCloud: "Korvane Cloud", webdav: "WebDAV", googleDrive: "Google Drive", dropbox: "Dropbox" } as const;

function Appearance() {
  const { t } = useI18n();
  const theme = useConfigStore((s) => s.config.theme);
  const uiFont = useConfigStore((s) => s.config.ui.fontFamily);
  const power = useConfigStore((s) => s.config.ui.powerUserMode);
  const language = useConfigStore((s) => s.config.ui.language);
  const fontSize = useConfigStore((s) => s.config.editor.fontSize);
  const accent = chosenAccent(theme.accent);
  const shown = shownTheme(theme, resolveScheme(theme.mode));
  const store = useConfigStore.getState;
  return (
    <>
      <SectionHeading muted>{t("mobile.settings.theme")}</SectionHeading>
      <div className="m-themes" role="radiogroup" aria-label={t("mobile.settings.themeAria")}>
        {THEMES.map((th) => {
          const on = th.id === shown;
          return (
            <button
              key={th.id}
              type="button"
              role="radio"
              aria-checked={on}
              aria-label={th.name}
              title={th.name}
              className={`m-theme${on ? " is-on" : ""}`}
              style={on ? { borderColor: th.accent } : undefined}
              onClick={() => chooseTheme(th.id)}
            >
              <span className="m-theme__preview" style={{ background: th.bgApp }} aria-hidden>
                <span className="m-theme__rail" style={{ background: th.bgPanel }} />
                <span className="m-theme__lines">
                  <span style={{ background: th.accent, width: "60%" }} />
                  <span style={{ background: th.textMuted, width: "90%" }} />
                  <span style={{ background: th.textMuted, width: "70%" }} />
                </span>
              </span>
              <span className="m-theme__name">{th.name}</span>
            </button>
          );
        })}
      </div>
      <SectionHeading muted>{t("mobile.settings.lightOrDark")}</SectionHeading>
      <div className="m-pad">
        <Segmented
          label={t("mobile.settings.lightOrDark")}
          value={theme.mode === "light" || theme.mode === "dark" ? theme.mode : "auto"}
          options={[
            { value: "auto", label: t("mobile.settings.auto") },
            { value: "light", label: t("mobile.settings.light") },
            { value: "dark", label: t("mobile.settings.dark") },
          ]}
          onChange={(mode) => {
            // A fixed scheme shows the chosen theme as it is, so a theme of the other scheme gives way.
            const store = useConfigStore.getState();
            store.setThemeMode(mode);
            if (mode !== "auto" && findTheme(theme.id).scheme !== mode) store.setTheme(mode === "light" ? "vellum" : "onyx");
          }}
        />
      </div>
      <SectionHeading muted>{t("mobile.settings.accentColour")}</SectionHeading>
      <div className="m-pad m-accents" role="radiogroup" aria-label={t("mobile.settings.accent")}>
        <button type="button" role="radio" aria-checked={accent === "default"} className={`m-chip${accent === "default" ? " m-chip--on" : ""}`} onClick={() => store().setAccent("default")}>
          {t("mobile.settings.themeDefault")}
        </button>
        {ACCENTS.map((a) => {
          const colour = isLightTheme(theme.id) ? a.light : a.dark;
          const on = accent === a.id;
          return (
            <button
              key={a.id}
              type="button"
              role="radio"
              aria-checked={on}
              aria-label={a.name}
              title={a.name}
              className={`m-accent${on ? " is-on" : ""}`}
              style={{ background: colour.hex }}
              onClick={() => store().setAccent(a.id)}
            />
          );
        })}
      </div>
      <SectionHeading muted>{t("mobile.settings.text")}</SectionHeading>
      <div className="m-pad">
        <Segmented
          label={t("mobile.settings.textSize")}
          value={String(nearestTextSize(fontSize))}
          options={textSizes.map((size, i) => ({ value: String(size), label: t(textSizeLabels[i]) }))}
          onChange={(size) => store().setEditor({ fontSize: Number(size) })}
        />
      </div>
      {power && (
        <>
          <SectionHeading muted>{t("mobile.settings.extras")}</SectionHeading>
          <div className="m-pad">
            <Segmented
              label={t("mobile.settings.emojiStyle")}
              value={theme.emojiStyle === "monochrome" ? "monochrome" : "colour"}
              options={[
                { value: "colour", label: t("mobile.settings.colourEmoji") },
                { value: "monochrome", label: t("mobile.settings.inkIcons") },
              ]}
              onChange={(style) => store().setEmojiStyle(style)}
            />
          </div>
          <Row title={t("mobile.settings.appFont")} trailing={findFont(uiFont)?.name ?? uiFont} chevron onTap={() => openSheet({ kind: "fontPicker", target: "ui" })} />
        </>
      )}
      <SectionHeading muted>{t("mobile.settings.languageTitle")}</SectionHeading>
      <div className="m-pad">
        <Segmented
          label={t("mobile.settings.language")}
          value={language}
          options={(["system", "en", "id"] as const).map((value) => ({ value, label: t(`languages.${value}`) }))}
          onChange={(value) => store().setUi({ language: value })}
        />
      </div>
    </>
  );
}

const textSizes = [14, 16, 18, 20] as const;
const textSizeLabels = ["mobile.settings.sizeSmall", "mobile.settings.sizeMedium", "mobile.settings.sizeLarge", "mobile.settings.sizeLarger"] as const;

/** The offered size nearest to the stored one; the smaller of two equally near. */
export function nearestTextSize(size: number): number {
  return textSizes.reduce((best, s) => (Math.abs(s - size) < Math.abs(best - size) ? s : best), textSizes[0]);
}

function Writing() {
  const { t } = useI18n();
  const editor = useConfigStore((s) => s.config.editor);
  const power = useConfigStore((s) => s.config.ui.powerUserMode);
  const set = useConfigStore.getState().setEditor;
  const [folder, setFolder] = useState(editor.dailyNoteFolder);
  const [folderError, setFolderError] = useState<string | null>(null);
  const checkFolder = () => {
    const error = folderPathError(folder, validateEntryName);
    if (error !== null) {
      setFolderError(error || t("mobile.settings.invalidFolderName"));
      return;
    }
    setFolderError(null);
    set({ dailyNoteFolder: folder.trim().replace(/^\/+|\/+$/g, "") });
  };
  return (
    <>
      <Row
        title={t("mobile.settings.noteFont")}
        trailing={findFont(editor.fontFamily)?.name ?? editor.fontFamily}
        chevron
        onTap={() => openSheet({ kind: "fontPicker", target: "editor" })}
      />
      <ToggleRow title={t("mobile.settings.checkSpelling")} checked={editor.spellcheck} onChange={(on) => set({ spellcheck: on })} />
      <ToggleRow title={t("mobile.settings.mobileToolbar")} checked={editor.mobileToolbar} onChange={(on) => set({ mobileToolbar: on })} />
      <SectionHeading muted>{t("mobile.settings.dailyNotes")}</SectionHeading>
      <label className="m-field">
        <span>{t("mobile.settings.folderForDailyNotes")}</span>
        <input
          className="m-input"
          value={folder}
          placeholder={t("mobile.settings.dailyNotesPlaceholder")}
          aria-invalid={folderError !== null}
          onChange={(e) => setFolder(e.target.value)}
          onBlur={checkFolder}
        />
        {folderError ? <span className="m-form__error">{folderError}</span> : <span className="m-field__help">{t("mobile.settings.dailyNotesHelp")}</span>}
      </label>
      {power && (
        <>
          <ToggleRow
            title={t("mobile.settings.typewriterScrolling")}
            subtitle={t("mobile.settings.typewriterDesc")}
            checked={editor.typewriterScroll}
            onChange={(on) => set({ typewriterScroll: on })}
          />
          <ToggleRow
            title={t("mobile.settings.focusParagraph")}
            subtitle={t("mobile.settings.focusParagraphDesc")}
            checked={editor.focusParagraph}
            onChange={(on) => set({ focusParagraph: on })}
          />
          <label className="m-field">
            <span>{t("mobile.settings.autosave")}</span>
            <select className="m-input" value={String(editor.autosaveMs || 600)} onChange={(e) => set({ autosaveMs: Number(e.target.value) })}>
              {[500, 800, 1500, 3000, 5000].map((ms) => (
                <option key={ms} value={ms}>
                  {t("mobile.settings.autosaveOption", { seconds: ms / 1000 })}
                </option>
              ))}
              {![500, 800, 1500, 3000, 5000].includes(editor.autosaveMs || 600) && (
                <option value={String(editor.autosaveMs || 600)}>{t("mobile.settings.autosaveOption", { seconds: (editor.autosaveMs || 600) / 1000 })}</option>
              )}
            </select>
          </label>
          <label className="m-field">
            <span>
              {t("mobile.settings.blockSpacing")} · {editor.blockSpacing.toFixed(1)}x
            </span>
            <input type="range" min={0.4} max={2} step={0.1} value={editor.blockSpacing} onChange={(e) => set({ blockSpacing: Math.round(Number(e.target.value) * 10) / 10 })} />
          </label>
        </>
      )}
    </>
  );
}

function Vault() {
  const { t, resolvedLang } = useI18n();
  const vault = useNotesStore((s) => s.vault);
  const tree = useNotesStore((s) => s.tree);
  const [backing, setBacking] = useState(false);
  if (!vault) return <p className="m-pad qm-muted">{t("mobile.settings.noVaultOpen")}</p>;
  const backup = async () => {
    try {
      const dest = await chooseFolder(t("mobile.settings.chooseBackupLocation"));
      if (!dest) return;
      setBacking(true);
      const result = await commands.vaultBackup(dest);
      addToast({ title: t("mobile.settings.backupSuccess", { count: result.fileCount }), description: result.path, variant: "success" });
    } catch (error) {
      addToast({ title: t("mobile.settings.backupFailed"), description: errorText(error, translate), variant: "danger" });
    } finally {
      setBacking(false);
    }
  };
  const close = async () => {
    try {
      await closeVault();
      ui().setSettingsTab(null);
    } catch (error) {
      addToast({ title: t("mobile.settings.closeVault"), description: errorText(error, translate), variant: "danger" });
    }
  };
  const remove = () =>
    ui().setConfirm({
      title: t("mobile.settings.deleteVaultConfirmTitle", { name: vault.name }),
      body: t("mobile.settings.deleteVaultConfirmBody"),
      confirmLabel: t("mobile.settings.deleteVault"),
      destructive: true,
      requireText: vault.name,
      onConfirm: async () => {
        // Save first, so closing after the delete has nothing left to write into the trashed folder.
        if (!(await flushAll())) throw new Error(translate("toasts.vault.flushBeforeClose"));
        await commands.vaultDelete();
        await closeVault();
        ui().setSettingsTab(null);
      },
    });
  return (
    <>
      <Row icon={<IconDatabase {...iconProps} />} title={vault.name} subtitle={vaultCountsText("mobile.settings.vaultCounts", tree, vault, resolvedLang)} />
      <p className="m-pad m-path">{vault.root}</p>
      <Row icon={<IconArchive {...iconProps} />} title={backing ? t("mobile.settings.backingUp") : t("mobile.settings.backupZip")} disabled={backing} onTap={() => void backup()} />
      <Row icon={<IconLogout {...iconProps} />} title={t("mobile.settings.closeVault")} subtitle={t("mobile.settings.closeVaultDesc")} onTap={() => void close()} />
      <SectionHeading muted>{t("mobile.settings.dangerZone")}</SectionHeading>
      <Row icon={<IconTrash {...iconProps} />} title={t("mobile.settings.deleteVault")} subtitle={t("mobile.settings.deleteVaultDesc")} danger onTap={remove} />
    </>
  );
}

function About() {
  const { t } = useI18n();
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    commands.diagnosticsGather().then((r) => setVersion(r.appVersion), () => setVersion(null));
  }, []);
  return (
    <>
      <div className="m-about">
        <p className="m-about__name">
          {t("common.appName")} <span className="qm-badge">{t("common.beta")}</span>
        </p>
        {version && <p className="qm-muted">{version}</p>}
        <p>{t("mobile.settings.aboutDesc")}</p>
      </div>
      {!isAndroid() && (
        <Row icon={<IconFolderOpen {...iconProps} />} title={t("mobile.settings.showVaultFolder")} onTap={() => void commands.entryReveal("").catch(() => undefined)} />
      )}
      <Row icon={<IconMessage {...iconProps} />} title={t("mobile.settings.sendFeedback")} onTap={() => openDialog("feedback")} />
      <LicenceNotices className="qm-licences--touch" />
    </>
  );
}

export function SettingsScreen() {
  const { t } = useI18n();
  const page = useInterfaceStore((s) => s.mobileSettingsPage);
  const config = useConfigStore((s) => s.config);
  const vault = useNotesStore((s) => s.vault);
  const open = isPage(page) ? page : null;
  const target = config.sync.target;
  const cloud = useCloudStore((s) => s.status);
  useEffect(() => void useCloudStore.getState().refresh(), []);
  const syncSummary = !target ? t("mobile.settings.off") : target.kind === "localFolder" ? t("mobile.settings.folder") : syncKindNames[target.kind];
  const setMode = (power: boolean) => {
    if (power === config.ui.powerUserMode) return;
    useConfigStore.getState().setUi({ powerUserMode: power });
    addToast({ title: t(power ? "mobile.settings.powerOnToast" : "mobile.settings.simpleOnToast"), durationMs: 2_000 });
  };
  // The theme on screen, as the wide Appearance page marks it: a fixed scheme may stand in for the stored one.
  const theme = findTheme(shownTheme(config.theme, resolveScheme(config.theme.mode)));

  return (
    <>
      <TopBar
        back={
          open
            ? { label: t("mobile.settings.backToSettings"), onTap: () => ui().setMobileSettingsPage(null), icon: <IconArrowLeft {...iconProps} /> }
            : { label: t("mobile.settings.closeSettings"), onTap: () => ui().setSettingsTab(null), icon: <IconArrowLeft {...iconProps} /> }
        }
        title={open ? t(pageTitle[open]) : t("mobile.settings.title")}
      />
      <ScrollList pull={false}>
        {open === "appearance" && <Appearance />}
        {open === "editor" && <Writing />}
        {open === "account" && <AccountSettings />}
        {open === "sync" && <SyncSettings />}
        {open === "vault" && <Vault />}
        {open === "about" && <About />}
        {open === null && (
          <>
            <div className="m-pad">
              <Segmented
                label={t("mobile.settings.mode")}
                value={config.ui.powerUserMode ? "power" : "simple"}
                options={[
                  { value: "simple", label: t("mobile.settings.modeSimple") },
                  { value: "power", label: t("mobile.settings.modePower") },
                ]}
                onChange={(v) => setMode(v === "power")}
              />
            </div>
            <Row
              icon={<IconPalette {...iconProps} />}
              title={t("mobile.settings.pagesAppearance")}
              subtitle={`${theme.name} · ${t(`mobile.settings.${config.theme.mode === "light" ? "light" : config.theme.mode === "dark" ? "dark" : "auto"}`)}`}
              chevron
              onTap={() => ui().setMobileSettingsPage("appearance")}
            />
            <Row
              icon={<IconPencil {...iconProps} />}
              title={t("mobile.settings.pagesEditor")}
              subtitle={findFont(config.editor.fontFamily)?.name ?? config.editor.fontFamily}
              chevron
              onTap={() => ui().setMobileSettingsPage("editor")}
            />
            <Row
              icon={<IconUser {...iconProps} />}
              title={t("mobile.settings.pagesAccount")}
              subtitle={signedInStatus(cloud) && cloud.email ? cloud.email : t("mobile.settings.off")}
              chevron
              onTap={() => ui().setMobileSettingsPage("account")}
            />
            <Row
              icon={<IconRefresh {...iconProps} />}
              title={t("mobile.settings.pagesSync")}
              subtitle={syncSummary}
              chevron
              onTap={() => ui().setMobileSettingsPage("sync")}
            />
            <Row
              icon={<IconDatabase {...iconProps} />}
              title={t("mobile.settings.pagesVault")}
              subtitle={vault?.name}
              chevron
              onTap={() => ui().setMobileSettingsPage("vault")}
            />
            <Row icon={<IconInfoCircle {...iconProps} />} title={t("mobile.settings.pagesAbout")} subtitle={t("common.beta")} chevron onTap={() => ui().setMobileSettingsPage("about")} />
          </>
        )}
      </ScrollList>
    </>
  );
}
