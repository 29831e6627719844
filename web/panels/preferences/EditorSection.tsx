import { useEffect, useState } from "react";
import { useI18n } from "../../app/i18n/useI18n";
import { dailyTemplates, type DailyTemplate } from "../../app/actions/dailyNote";
import { useConfigStore } from "../../app/stores/configStore";
import { useNotesStore } from "../../app/stores/notesStore";
import { UiFontPicker } from "./AppearanceSection";
import { Heading, Row, Slider, Switch } from "../../app/ui/controls";
import { FontPicker } from "./FontPicker";
import { checkDailyFolder } from "./prefsRules";
import { fontStack } from "../../app/fonts/fonts";

type Reorganise = () => Promise<unknown>;
let reorganise: Reorganise | null = null;

/** The notes store hands over its daily-note reorganising (it also rewrites links to moved notes). */
export function registerReorganiseDailyNotes(action: Reorganise | null): void {
  reorganise = action;
}

const templateGroups = ["Work", "Study", "Planning", "Personal", "Reflection"];

function DailyFolderField() {
  const { t } = useI18n();
  const configured = useConfigStore((s) => s.config.editor.dailyNoteFolder ?? "Daily");
  const [text, setText] = useState(configured);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => setText(configured), [configured]);
  const commit = () => {
    const result = checkDailyFolder(text, t("settings.editor.invalidFolder"));
    if ("error" in result) return setError(result.error);
    useConfigStore.getState().setEditor({ dailyNoteFolder: result.folder });
  };
  return (
    <label className="qm-prefs-field">
      <span className="qm-prefs-row__title">{t("settings.editor.dailyFolder")}</span>
      <input
        className={error ? "is-invalid" : undefined}
        value={text}
        placeholder={t("settings.editor.dailyFolderPlaceholder")}
        aria-label={t("settings.editor.dailyFolder")}
        aria-invalid={error !== null}
        onChange={(e) => (setText(e.target.value), setError(null))}
        onBlur={commit}
      />
      {error && <span className="qm-prefs-error" role="alert">{error}</span>}
    </label>
  );
}

function ReorganiseButton() {
  const { t } = useI18n();
  const vault = useNotesStore((s) => s.vault);
  const [armed, setArmed] = useState(false);
  const [running, setRunning] = useState(false);
  useEffect(() => {
    if (!armed) return;
    const timer = setTimeout(() => setArmed(false), 6_000);
    return () => clearTimeout(timer);
  }, [armed]);
  const click = async () => {
    if (!armed) return setArmed(true);
    setArmed(false);
    setRunning(true);
    try {
      await reorganise?.();
    } finally {
      setRunning(false);
    }
  };
  return (
    <div className="qm-prefs-note">
      <p>{t("settings.editor.reorganiseDesc")}</p>
      <button type="button" className="qm-prefs-btn" disabled={!vault || running || !reorganise} onClick={() => void click()}>
        {t(armed ? "settings.editor.reorganiseArmed" : "settings.editor.reorganise")}
      </button>
    </div>
  );
}

function TemplateSelect() {
  const { t } = useI18n();
  const value = useConfigStore((s) => s.config.editor.dailyNoteTemplate);
  const [list] = useState<DailyTemplate[]>(() => dailyTemplates());
  const grouped = templateGroups.map((g) => [g, list.filter((x) => x.category === g)] as const).filter(([, items]) => items.length > 0);
  const loose = list.filter((x) => !x.category || !templateGroups.includes(x.category));
  const option = (x: DailyTemplate) => (
    <option key={x.id} value={x.id}>
      {x.icon ? `${x.icon} ${x.name}` : x.name}
    </option>
  );
  return (
    <select data-testid="daily-note-template-select" aria-label={t("settings.editor.dailyTemplate")} value={value} onChange={(e) => useConfigStore.getState().setEditor({ dailyNoteTemplate: e.target.value })}>
      <option value="blank">{t("settings.editor.blankTemplate")}</option>
      {grouped.map(([g, items]) => (
        <optgroup key={g} label={g}>
          {items.map(option)}
        </optgroup>
      ))}
      {loose.map(option)}
      {!list.some((x) => x.id === value) && value !== "blank" && <option value={value}>{value}</option>}
    </select>
  );
}

export function EditorSection() {
  const { t } = useI18n();
  const editor = useConfigStore((s) => s.config.editor);
  const set = useConfigStore.getState().setEditor;
  const size = editor.fontSize || 17;
  return (
    <div className="qm-prefs-section">
      <Heading title={t("settings.editor.noteFont")} desc={t("settings.editor.noteFontDesc")} />
      <FontPicker value={editor.fontFamily} label={t("settings.editor.noteFont")} onPick={(fontFamily) => set({ fontFamily })} />
      <div className="qm-prefs-preview" style={{ fontFamily: fontStack(editor.fontFamily) }}>
        <div style={{ fontSize: size * 1.41, fontWeight: 600 }}>{t("settings.editor.previewHeading")}</div>
        <div style={{ fontSize: size }}>{t("settings.fonts.sampleText")}</div>
      </div>
      <Heading title={t("settings.appearance.uiFont")} desc={t("settings.appearance.uiFontDesc")} />
      <UiFontPicker />
      <Slider label={t("settings.editor.fontSize")} min={13} max={22} step={1} value={size} shown={`${size} px`} onChange={(fontSize) => set({ fontSize })} />
      <Slider
        label={t("settings.editor.blockSpacing")}
        min={0.4}
        max={2}
        step={0.05}
        value={editor.blockSpacing}
        shown={`${Math.round(editor.blockSpacing * 100)}%`}
        onChange={(blockSpacing) => set({ blockSpacing: Math.round(blockSpacing * 100) / 100 })}
      />
      <p className="qm-prefs-row__desc">{t("settings.editor.blockSpacingDesc")}</p>
      <Slider label={t("settings.editor.autosave")} min={200} max={2000} step={100} value={editor.autosaveMs || 600} shown={`${editor.autosaveMs || 600} ms`} onChange={(autosaveMs) => set({ autosaveMs })} />
      <Row title={t("settings.editor.spellcheck")} desc={t("settings.editor.spellcheckDesc")}>
        <Switch label={t("settings.editor.spellcheck")} checked={editor.spellcheck} onChange={(spellcheck) => set({ spellcheck })} />
      </Row>
      <Row title={t("settings.editor.typewriter")} desc={t("settings.editor.typewriterDesc")}>
        <Switch label={t("settings.editor.typewriter")} checked={editor.typewriterScroll} onChange={(typewriterScroll) => set({ typewriterScroll })} />
      </Row>
      <Row title={t("settings.editor.focus")} desc={t("settings.editor.focusDesc")}>
        <Switch label={t("settings.editor.focus")} checked={editor.focusParagraph} onChange={(focusParagraph) => set({ focusParagraph })} />
      </Row>
      <Row title={t("settings.editor.pageStyle")} desc={t("settings.editor.pageStyleDesc")}>
        <select data-testid="default-page-style-select" aria-label={t("settings.editor.pageStyle")} value={editor.pageStyle} onChange={(e) => set({ pageStyle: e.target.value as typeof editor.pageStyle })}>
          {(["plain", "ruled", "grid", "dots", "paper"] as const).map((s) => (
            <option key={s} value={s}>
              {t(`settings.editor.pageStyles.${s}`)}
            </option>
          ))}
        </select>
      </Row>
      <DailyFolderField />
      <ReorganiseButton />
      <Row title={t("settings.editor.dailyTemplate")} desc={t("settings.editor.dailyTemplateDesc")}>
        <TemplateSelect />
      </Row>
    </div>
  );
}
