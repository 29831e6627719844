import { IconCheck, IconPalette } from "@tabler/icons-react";
import { useRef } from "react";
import { useI18n } from "../../app/i18n/useI18n";
import { resolveScheme, shownTheme } from "../../app/theme/applyTheme";
import { chooseTheme } from "../../app/theme/chooseTheme";
import { ACCENTS, chosenAccent, contrastForeground, DEFAULT_CUSTOM_ACCENT, isLightTheme, THEMES } from "../../app/theme/themes";
import { useConfigStore } from "../../app/stores/configStore";
import { Choice, Heading, Row } from "../../app/ui/controls";
import { FontPicker } from "./FontPicker";

/** Keys that move a radio group's choice: next, previous, or this one. */
function radioKeys(e: React.KeyboardEvent, step: (n: number) => void, choose: () => void): void {
  if (e.key === "ArrowRight" || e.key === "ArrowDown") step(1);
  else if (e.key === "ArrowLeft" || e.key === "ArrowUp") step(-1);
  else if (e.key === "Enter" || e.key === " ") choose();
  else return;
  e.preventDefault();
}

function ThemeCards() {
  const { t } = useI18n();
  // The card marked is the theme on screen, which the light or dark scheme may have put in place
  // of the stored one.
  const config = useConfigStore((s) => s.config.theme);
  const current = shownTheme(config, resolveScheme(config.mode));
  const group = useRef<HTMLDivElement>(null);
  const select = (i: number) => {
    const theme = THEMES[(i + THEMES.length) % THEMES.length];
    chooseTheme(theme.id);
    setTimeout(() => group.current?.querySelector<HTMLElement>(`[data-theme-card="${theme.id}"]`)?.focus(), 0);
  };
  return (
    <div ref={group} className="qm-theme-cards" role="radiogroup" aria-label={t("settings.appearance.themeAria")}>
      {THEMES.map((theme, i) => {
        const on = theme.id === current;
        return (
          <div
            key={theme.id}
            role="radio"
            aria-checked={on}
            aria-label={theme.name}
            tabIndex={on ? 0 : -1}
            data-theme-card={theme.id}
            className={`qm-theme-card${on ? " is-on" : ""}`}
            style={{ "--card-accent": theme.accent, background: theme.bgPanel } as React.CSSProperties}
            onClick={() => chooseTheme(theme.id)}
            onKeyDown={(e) => radioKeys(e, (n) => select(i + n), () => chooseTheme(theme.id))}
          >
            <div className="qm-theme-card__preview" style={{ background: theme.bgCanvas }}>
              <div className="qm-theme-card__rail" style={{ background: theme.bgPanel }}>
                <i style={{ background: theme.textPrimary, width: "80%", height: 4, opacity: 0.7 }} />
                <i style={{ background: theme.textSecondary, width: "60%", height: 3, opacity: 0.5 }} />
                <i style={{ background: theme.textMuted, width: "70%", height: 3, opacity: 0.4 }} />
              </div>
              <div className="qm-theme-card__canvas">
                <i style={{ background: theme.accent, width: "40%", height: 5 }} />
                <i style={{ background: theme.textPrimary, width: "90%", height: 3, opacity: 0.6 }} />
                <i style={{ background: theme.textSecondary, width: "75%", height: 3, opacity: 0.5 }} />
              </div>
            </div>
            <div className="qm-theme-card__label" style={{ background: theme.bgPanel, color: theme.textPrimary }}>
              <span className="qm-theme-card__name">{theme.name}</span>
              {on && <IconCheck size={14} style={{ color: theme.accent }} />}
              <span className="qm-theme-card__desc" style={{ color: theme.textMuted }}>
                {theme.descriptor}
              </span>
            </div>
          </div>
        );
      })}
    </div>
  );
}

function AccentSwatches() {
  const { t } = useI18n();
  const accent = useConfigStore((s) => s.config.theme.accent) ?? "default";
  const light = isLightTheme(useConfigStore((s) => s.config.theme.id));
  const set = (value: string) => useConfigStore.getState().setAccent(value);
  const picker = useRef<HTMLInputElement>(null);
  const chosen = chosenAccent(accent);
  const custom = chosen === "custom";
  const isDefault = chosen === "default";
  const choices = ["default", ...ACCENTS.map((a) => a.id)];
  const step = (from: number, n: number) => set(choices[(from + n + choices.length) % choices.length]);
  const openPicker = () => picker.current?.click();
  return (
    <div className="qm-accents" role="radiogroup" aria-label={t("settings.appearance.accent")}>
      <button type="button" role="radio" aria-checked={isDefault} className={`qm-prefs-btn${isDefault ? " qm-prefs-btn--primary" : ""}`} onClick={() => set("default")} onKeyDown={(e) => radioKeys(e, (n) => step(0, n), () => set("default"))}>
        {t("settings.appearance.themeDefault")}
      </button>
      {ACCENTS.map((a, i) => {
        const colour = light ? a.light : a.dark;
        const on = chosen === a.id;
        return (
          <button
            key={a.id}
            type="button"
            role="radio"
            aria-checked={on}
            aria-label={a.name}
            title={a.name}
            className={`qm-swatch${on ? " is-on" : ""}`}
            style={{ background: colour.hex, color: colour.fg }}
            onClick={() => set(a.id)}
            onKeyDown={(e) => radioKeys(e, (n) => step(i + 1, n), () => set(a.id))}
          >
            {on && <IconCheck size={13} />}
          </button>
        );
      })}
      <button
        type="button"
        role="radio"
        aria-checked={custom}
        aria-label={t("settings.appearance.customAccent")}
        title={custom ? t("settings.appearance.customColor", { color: accent }) : t("settings.appearance.chooseCustom")}
        className={`qm-swatch qm-swatch--custom${custom ? " is-on" : ""}`}
        style={custom ? { background: accent, color: contrastForeground(accent) } : undefined}
        onClick={openPicker}
        onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && (e.preventDefault(), openPicker())}
      >
        {custom ? <IconCheck size={13} /> : <IconPalette size={13} />}
      </button>
      {custom && <code className="qm-accents__hex">{accent}</code>}
      <input
        ref={picker}
        type="color"
        className="qm-visually-hidden"
        aria-label={t("settings.appearance.pickCustom")}
        value={custom ? accent : DEFAULT_CUSTOM_ACCENT.toLowerCase()}
        onChange={(e) => set(e.target.value.toUpperCase().replace(/^#/, "#"))}
      />
    </div>
  );
}

export function UiFontPicker() {
  const { t } = useI18n();
  const value = useConfigStore((s) => s.config.ui.fontFamily);
  return <FontPicker value={value} label={t("settings.appearance.uiFont")} onPick={(fontFamily) => useConfigStore.getState().setUi({ fontFamily })} />;
}

export function AppearanceSection() {
  const { t } = useI18n();
  const mode = useConfigStore((s) => s.config.theme.mode);
  const emoji = useConfigStore((s) => s.config.theme.emojiStyle);
  const store = useConfigStore.getState;
  return (
    <div className="qm-prefs-section">
      <Heading title={t("settings.appearance.themes")} />
      <ThemeCards />
      <Row title={t("settings.appearance.scheme")} desc={t("settings.appearance.schemeDesc")}>
        <Choice
          label={t("settings.appearance.schemeAria")}
          value={mode === "light" || mode === "dark" ? mode : "auto"}
          options={[
            ["auto", t("settings.appearance.auto")],
            ["light", t("settings.appearance.light")],
            ["dark", t("settings.appearance.dark")],
          ]}
          onChange={(m) => store().setThemeMode(m)}
        />
      </Row>
      <Row title={t("settings.appearance.accent")} desc={t("settings.appearance.accentDesc")}>
        <AccentSwatches />
      </Row>
      <Row title={t("settings.appearance.emoji")} desc={t("settings.appearance.emojiDesc")}>
        <Choice
          label={t("settings.appearance.emoji")}
          value={emoji === "monochrome" ? "monochrome" : "colour"}
          options={[
            ["colour", t("settings.appearance.emojiColour")],
            ["monochrome", t("settings.appearance.emojiMono")],
          ]}
          onChange={(style) => store().setEmojiStyle(style)}
        />
      </Row>
      <Heading title={t("settings.appearance.uiFont")} desc={t("settings.appearance.uiFontDesc")} />
      <UiFontPicker />
    </div>
  );
}
