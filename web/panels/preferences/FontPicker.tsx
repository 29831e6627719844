import { IconCheck, IconChevronDown, IconX } from "@tabler/icons-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { FONTS } from "../../app/fonts/fontCatalog";
import { FONT_CATEGORIES, fontStack, isFontReady, isMissingSystemFont, loadFont } from "../../app/fonts/fonts";
import { useI18n } from "../../app/i18n/useI18n";
import { fontDisplay, pickerFonts } from "./prefsRules";

/** A row that loads its font once it comes near the visible part of the list. */
function FontRow(props: { id: string; active: boolean; selected: boolean; index: number; onHover(): void; onPick(): void; root: HTMLElement | null }) {
  const { t } = useI18n();
  const font = FONTS.find((f) => f.id === props.id)!;
  const ref = useRef<HTMLLIElement>(null);
  const [ready, setReady] = useState(() => isFontReady(font.id));
  useEffect(() => {
    if (ready) return;
    const load = () => void loadFont(font.id).then(() => setReady(isFontReady(font.id)));
    if (typeof IntersectionObserver === "undefined" || !ref.current) return load();
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && (observer.disconnect(), load()), {
      root: props.root,
      rootMargin: "160px 0px",
    });
    observer.observe(ref.current);
    return () => observer.disconnect();
  }, [font.id, ready, props.root]);
  return (
    <li
      ref={ref}
      id={`qm-font-${font.id}`}
      role="option"
      aria-selected={props.selected}
      data-index={props.index}
      className={`qm-font-row${props.active ? " is-active" : ""}${props.selected ? " is-selected" : ""}`}
      onMouseDown={(e) => e.preventDefault()}
      onMouseEnter={props.onHover}
      onClick={props.onPick}
    >
      <span className="qm-font-row__head">
        <span className="qm-font-row__name" style={{ fontFamily: font.fontFamily }}>
          {font.name}
        </span>
        <span className="qm-font-badge">{t(`fonts.categories.${font.category}`)}</span>
        {isMissingSystemFont(font) && <span className="qm-font-badge qm-font-badge--warn">{t("settings.fonts.notInstalled")}</span>}
        {props.selected && <IconCheck size={14} className="qm-accent" />}
      </span>
      <span className={`qm-font-row__sample${ready ? "" : " is-loading"}`} style={{ fontFamily: font.fontFamily }}>
        {t("settings.fonts.sampleText")}
      </span>
    </li>
  );
}

/** Chooses one of the catalogue's fonts; each pick applies at once and the menu stays open. */
export function FontPicker({ value, onPick, label }: { value: string; onPick(id: string): void; label: string }) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [category, setCategory] = useState("all");
  const [active, setActive] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const search = useRef<HTMLInputElement>(null);
  const [list, setList] = useState<HTMLUListElement | null>(null);
  const rows = useMemo(() => pickerFonts(category, query), [category, query]);
  const shown = fontDisplay(value);

  useEffect(() => void loadFont(value), [value]);
  useEffect(() => {
    if (!open) return;
    const press = (e: PointerEvent) => !root.current?.contains(e.target as Node) && setOpen(false);
    window.addEventListener("pointerdown", press, true);
    return () => window.removeEventListener("pointerdown", press, true);
  }, [open]);
  useEffect(() => {
    list?.querySelector<HTMLElement>(`[data-index="${active}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [active, list]);

  const openMenu = () => {
    setQuery("");
    setCategory("all");
    setActive(Math.max(0, FONTS.findIndex((f) => f.id === value)));
    setOpen(true);
    setTimeout(() => search.current?.focus(), 0);
  };
  const close = () => {
    setOpen(false);
    trigger.current?.focus();
  };
  const pick = (id: string) => {
    void loadFont(id);
    onPick(id);
  };
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close();
    } else if ((e.key === "ArrowDown" || e.key === "ArrowUp") && rows.length > 0) {
      e.preventDefault();
      setActive((active + (e.key === "ArrowDown" ? 1 : -1) + rows.length) % rows.length);
    } else if (e.key === "Enter" && rows[active]) {
      e.preventDefault();
      pick(rows[active].id);
    }
  };

  return (
    <div ref={root} className="qm-font-picker">
      <button
        ref={trigger}
        type="button"
        className={`qm-font-trigger${open ? " is-open" : ""}`}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={label}
        onClick={() => (open ? close() : openMenu())}
      >
        <span className="qm-font-trigger__name" style={{ fontFamily: fontStack(value) }}>
          {shown.name}
        </span>
        <span className="qm-font-badge">{t(`fonts.categories.${shown.category}`)}</span>
        <span className="qm-spacer" />
        <span className="qm-muted qm-font-trigger__hint">{t(open ? "settings.fonts.tryIt" : "settings.fonts.change")}</span>
        <IconChevronDown size={14} className={open ? "qm-flip" : undefined} />
      </button>
      {open && (
        <div className="qm-font-menu" onKeyDown={onKeyDown}>
          <div className="qm-font-menu__search">
            <input
              ref={search}
              role="combobox"
              aria-expanded
              aria-controls="qm-font-list"
              aria-activedescendant={rows[active] ? `qm-font-${rows[active].id}` : undefined}
              aria-label={t("settings.fonts.searchAria")}
              placeholder={t("settings.fonts.searchPlaceholder", { count: FONTS.length })}
              value={query}
              onChange={(e) => {
                setQuery(e.target.value);
                setActive(0);
              }}
            />
            {query && (
              <button type="button" className="qm-icon-btn" aria-label={t("settings.fonts.clear")} title={t("settings.fonts.clear")} onClick={() => (setQuery(""), setActive(0))}>
                <IconX size={12} />
              </button>
            )}
            <button type="button" className="qm-prefs-btn" onClick={close}>
              {t("settings.fonts.done")}
            </button>
          </div>
          <div className="qm-font-tabs" role="tablist" aria-label={t("settings.fonts.categoryAria")}>
            {FONT_CATEGORIES.map((c) => (
              <button key={c.id} type="button" role="tab" aria-selected={category === c.id} className={category === c.id ? "is-on" : undefined} onClick={() => (setCategory(c.id), setActive(0))}>
                {t(c.labelKey)}
              </button>
            ))}
          </div>
          {rows.length === 0 ? (
            <p className="qm-muted qm-font-menu__empty">{t("settings.fonts.noMatch", { query: query.trim() })}</p>
          ) : (
            <ul ref={setList} id="qm-font-list" className="qm-font-list" role="listbox" aria-label={t("settings.fonts.listAria")}>
              {rows.map((f, i) => (
                <FontRow key={f.id} id={f.id} index={i} active={i === active} selected={f.id === value} root={list} onHover={() => setActive(i)} onPick={() => pick(f.id)} />
              ))}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}
