import { IconCheck } from "@tabler/icons-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { setFrontmatterValue } from "../../../editor/frontmatter";
import { pageStyleLabel } from "../../../editor/header/PageStylePicker";
import { headerText } from "../../../editor/header/headerText";
import { kPageStyles, notePageStyle, type PageStyle } from "../../../editor/header/pageStyle";
import { errorText } from "../../core/appError";
import { FONTS } from "../../fonts/fontCatalog";
import { findFont, fontStack, isFontReady, isMissingSystemFont, loadFont, searchFonts } from "../../fonts/fonts";
import { translate } from "../../i18n/translate";
import { useI18n } from "../../i18n/useI18n";
import { editNote } from "../../actions/saving";
import { useConfigStore } from "../../stores/configStore";
import { addToast } from "../../stores/interfaceStore";
import { useNotesStore } from "../../stores/notesStore";
import { Row } from "./primitives";
import { closeSheet } from "../../stores/sheetStore";
import "./styleSheets.css";

// The touch shell's sheets for a note's page style and for the two fonts.

export type FontTarget = "editor" | "ui";

/** The page style a note is drawn on: its own `page` key, else the configured default. */
function usePageStyle(rel: string): PageStyle {
  const own = useNotesStore((s) => (s.activeRel === rel ? (s.activeData as Record<string, unknown> | null)?.page : undefined));
  const configured = useConfigStore((s) => s.config.editor.pageStyle);
  return notePageStyle(own, configured);
}

export function PageStyleSheet({ rel }: { rel: string }) {
  const current = usePageStyle(rel);
  const choose = async (style: PageStyle) => {
    closeSheet();
    if (style === current) return;
    try {
      await editNote(rel, (text) => setFrontmatterValue(text, "page", style));
    } catch (error) {
      addToast({ title: translate("toasts.vault.saveFailedTitle"), description: errorText(error, translate), variant: "danger" });
    }
  };
  return (
    <>
      {kPageStyles.map((style) => (
        <Row
          key={style}
          icon={<span className={`qm-page-swatch qm-page-swatch-${style}`} aria-hidden />}
          title={pageStyleLabel(style)}
          trailing={style === current ? <IconCheck size={18} /> : undefined}
          onTap={() => void choose(style)}
        />
      ))}
      <p className="m-sheet__label">{headerText("pageHelp")}</p>
    </>
  );
}

const readFont = (target: FontTarget) => {
  const { config } = useConfigStore.getState();
  return target === "editor" ? config.editor.fontFamily : config.ui.fontFamily;
};

function applyFont(target: FontTarget, id: string): void {
  void loadFont(id);
  const store = useConfigStore.getState();
  if (target === "editor") store.setEditor({ fontFamily: id });
  else store.setUi({ fontFamily: id });
}

/** One font of the list; it loads its faces once it comes within 240 px of the visible part. */
function FontRow({ id, selected, root, onPick }: { id: string; selected: boolean; root: HTMLElement | null; onPick(): void }) {
  const { t } = useI18n();
  const font = findFont(id)!;
  const ref = useRef<HTMLButtonElement>(null);
  const [ready, setReady] = useState(() => isFontReady(id));
  useEffect(() => {
    if (ready) return;
    const load = () => void loadFont(id).then(() => setReady(isFontReady(id)));
    if (typeof IntersectionObserver === "undefined" || !ref.current) return load();
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && (observer.disconnect(), load()), { root, rootMargin: "240px 0px" });
    observer.observe(ref.current);
    return () => observer.disconnect();
  }, [id, ready, root]);
  return (
    <button ref={ref} type="button" role="option" aria-selected={selected} className={`m-font-row${selected ? " is-selected" : ""}`} onClick={onPick}>
      <span className="m-font-row__head">
        <span className="m-font-row__name">{font.name}</span>
        {isMissingSystemFont(font) && <span className="qm-font-badge qm-font-badge--warn">{t("settings.fonts.notInstalled")}</span>}
        {selected && <IconCheck size={16} className="qm-accent" />}
      </span>
      <span className={`m-font-row__sample${ready ? "" : " is-loading"}`} style={{ fontFamily: font.fontFamily }}>
        {t("settings.fonts.sampleText")}
      </span>
    </button>
  );
}

/**
 * Picks the note font or the interface font. Each choice applies at once; only "Done" keeps it.
 * Leaving the sheet any other way puts back the font it was opened with.
 */
export function FontSheet({ target }: { target: FontTarget }) {
  const { t } = useI18n();
  const [remembered] = useState(() => readFont(target));
  const current = useConfigStore((s) => (target === "editor" ? s.config.editor.fontFamily : s.config.ui.fontFamily));
  const fontSize = useConfigStore((s) => s.config.editor.fontSize) || 16;
  const [query, setQuery] = useState("");
  const [list, setList] = useState<HTMLDivElement | null>(null);
  const kept = useRef(false);
  const rows = useMemo(() => searchFonts(query), [query]);

  useEffect(
    () => () => {
      if (!kept.current && readFont(target) !== remembered) applyFont(target, remembered);
    },
    [target, remembered],
  );

  return (
    <div className="m-font-sheet">
      <div className="m-font-sheet__preview">
        <span className="m-font-sheet__current">{findFont(current)?.name ?? current}</span>
        <span style={{ fontFamily: fontStack(current), fontSize: target === "editor" ? fontSize : undefined }}>{t("settings.fonts.sampleText")}</span>
      </div>
      <input
        className="m-input"
        type="search"
        aria-label={t("settings.fonts.searchAria")}
        placeholder={t("settings.fonts.searchPlaceholder", { count: FONTS.length })}
        value={query}
        onChange={(e) => setQuery(e.target.value)}
      />
      {rows.length === 0 ? (
        <p className="m-sheet__label">{t("settings.fonts.noMatch", { query: query.trim() })}</p>
      ) : (
        <div ref={setList} className="m-font-sheet__list" role="listbox" aria-label={t("settings.fonts.listAria")}>
          {rows.map((f) => (
            <FontRow key={f.id} id={f.id} selected={f.id === current} root={list} onPick={() => applyFont(target, f.id)} />
          ))}
        </div>
      )}
      <div className="m-form__actions">
        <button type="button" className="m-btn" onClick={closeSheet}>
          {t("touchSheets.cancel")}
        </button>
        <button
          type="button"
          className="m-btn m-btn--primary"
          onClick={() => {
            kept.current = true;
            closeSheet();
          }}
        >
          {t("touchSheets.done")}
        </button>
      </div>
    </div>
  );
}
