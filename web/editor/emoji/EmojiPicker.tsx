import { clampSpan } from "../../app/ui/placement";
import { SigilIcon } from "../../app/icons/NoteIcon";
import { SIGILS, findSigil, searchSigils, sigilValue, type Sigil } from "../../app/icons/sigils";
import { useEffect, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { editorHost } from "../host";
import { editorLanguage } from "../strings";
import { EMOJI_TABS, SKIN_TONES, loadColorEmojiFont, loadEmojiData, type EmojiRecord, type EmojiTabKey } from "./emojiData";
import { emojiCells, emojiIndex, gridKeyTarget } from "./emojiList";
import { readRecentIcons, readSkinTone, rememberRecentIcon, saveSkinTone } from "./recents";
import { emojiText } from "./strings";
import "./emoji.css";

// The popover in which a note's or a template's icon is chosen. Callers own where the icon is
// stored: the picker only answers the chosen emoji (or null to remove the icon).

export interface EmojiPickerProps {
  currentIcon: string | null;
  onSelect(emoji: string | null): void;
  onClose(): void;
  trigger?: HTMLElement | null;
  title?: string;
}

export const kEmojiPopover = "emoji-picker-popover";
const kBoxWidth = 336;
const kBoxHeight = 420;
const kMargin = 8;
const kPage = 72;

export function placeEmojiPicker(
  trigger: { bottom: number; left: number } | null,
  win: { innerWidth: number; innerHeight: number },
): { top: number; left: number } {
  const top = trigger ? trigger.bottom + 6 : 16;
  const left = trigger ? trigger.left : 16;
  return {
    top: clampSpan(top, kBoxHeight, win.innerHeight, kMargin),
    left: clampSpan(left, kBoxWidth, win.innerWidth, kMargin),
  };
}

type TabText = Parameters<typeof emojiText>[0];

const tabGlyphs: Record<EmojiTabKey, string> = {
  recent: "🕘",
  "smileys-emotion": "😀",
  "people-body": "👋",
  "animals-nature": "🐻",
  "food-drink": "🍔",
  "travel-places": "🚗",
  activities: "⚽",
  objects: "💡",
  symbols: "🔣",
  flags: "🏁",
};

const toneHand = (tone: number) => (tone ? `✋${String.fromCodePoint(0x1f3fa + tone)}` : "✋");

export function EmojiPicker({ currentIcon, onSelect, onClose, trigger, title }: EmojiPickerProps) {
  const [data, setData] = useState<EmojiRecord[] | null>(null);
  const [loading, setLoading] = useState(true);
  const [recents, setRecents] = useState<string[]>(() => readRecentIcons());
  const [tone, setTone] = useState(() => readSkinTone());
  // The application's own line-drawn sigils sit beside the emoji categories.
  const [tab, setTab] = useState<EmojiTabKey | "sigils">(() => (currentIcon && findSigil(currentIcon) ? "sigils" : "smileys-emotion"));
  const [search, setSearch] = useState("");
  const [limit, setLimit] = useState(kPage);
  const [focused, setFocused] = useState<number | null>(null);
  const boxRef = useRef<HTMLDivElement>(null);
  const gridRef = useRef<HTMLDivElement>(null);
  const markerRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    let live = true;
    void loadColorEmojiFont();
    loadEmojiData(editorLanguage()).then(
      (records) => live && (setData(records), setLoading(false)),
      () => live && setLoading(false),
    );
    return () => {
      live = false;
    };
  }, []);

  // Closing: Escape before anyone else sees it, a press outside picker and trigger, scrolling
  // outside, resizing, and the back gesture through the popover stack.
  useEffect(() => {
    const close = () => closeRef.current();
    const inside = (target: EventTarget | null, withTrigger: boolean) =>
      boxRef.current?.contains(target as Node | null) || (withTrigger && trigger?.contains(target as Node | null));
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      close();
    };
    const onPress = (event: MouseEvent) => !inside(event.target, true) && close();
    const onScroll = (event: Event) => !inside(event.target, false) && close();
    window.addEventListener("keydown", onKey, true);
    document.addEventListener("mousedown", onPress, true);
    window.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", close);
    const unregister = editorHost().registerPopover(kEmojiPopover, close);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      document.removeEventListener("mousedown", onPress, true);
      window.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("resize", close);
      unregister();
    };
  }, [trigger]);

  const index = useMemo(() => (data ? emojiIndex(data) : null), [data]);
  const searching = search.trim() !== "";
  const showSigils = tab === "sigils" && !searching;
  const cells = useMemo(
    () => (showSigils ? [] : emojiCells({ data, index, search, tab: tab === "sigils" ? "smileys-emotion" : tab, tone, recents })),
    [data, index, search, tab, tone, recents, showSigils],
  );

  // A search finds the sigils by their names and words too, shown before the emoji.
  const foundSigils = useMemo(() => (searching ? searchSigils(search) : []), [searching, search]);
  const sigilButton = (sigil: Sigil) => {
    const value = sigilValue(sigil.id);
    return (
      <button
        key={sigil.id}
        type="button"
        className="qm-emoji-cell"
        data-current={currentIcon !== null && findSigil(currentIcon)?.id === sigil.id ? "true" : undefined}
        title={sigil.name}
        aria-label={sigil.name}
        onClick={() => {
          onSelect(value);
          onClose();
        }}
      >
        <SigilIcon value={value} size={20} label="" />
      </button>
    );
  };

  useEffect(() => {
    setLimit(kPage);
    setFocused(null);
  }, [tab, search, tone]);

  useEffect(() => {
    const marker = markerRef.current;
    if (!marker || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(
      (entries) => entries.some((e) => e.isIntersecting) && setLimit((n) => n + kPage),
      { root: gridRef.current, rootMargin: "600px" },
    );
    observer.observe(marker);
    return () => observer.disconnect();
  }, [limit, cells.length]);

  useEffect(() => {
    if (focused === null) return;
    if (focused >= limit) setLimit(focused + 1);
    const button = gridRef.current?.querySelector<HTMLButtonElement>(`[data-index="${focused}"]`);
    button?.focus();
    button?.scrollIntoView?.({ block: "nearest" });
  }, [focused, limit]);

  const choose = (emoji: string) => {
    setRecents(rememberRecentIcon(emoji, index ? new Set(index.keys()) : null));
    onSelect(emoji);
    onClose();
  };

  const onKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    const inSearch = (event.target as HTMLElement).tagName === "INPUT";
    if (event.key === "Enter" && focused !== null && !inSearch) {
      event.preventDefault();
      const cell = cells[focused];
      if (cell) choose(cell.emoji);
      return;
    }
    if (!["ArrowRight", "ArrowLeft", "ArrowDown", "ArrowUp"].includes(event.key)) return;
    if (inSearch && (event.key === "ArrowRight" || event.key === "ArrowLeft")) return;
    event.preventDefault();
    setFocused(gridKeyTarget(event.key, focused, cells.length));
  };

  const rect = trigger?.getBoundingClientRect() ?? null;
  const place = placeEmojiPicker(rect, window);
  const style: CSSProperties = { position: "fixed", top: place.top, left: place.left, width: kBoxWidth, height: kBoxHeight };
  const heading = title ?? emojiText("title");

  return createPortal(
    <div className="qm-emoji-picker" ref={boxRef} style={style} role="dialog" aria-label={heading} onKeyDown={onKeyDown}>
      <div className="qm-emoji-header">
        <span className="qm-emoji-title">{heading}</span>
        {currentIcon && (
          <button
            type="button"
            className="qm-emoji-remove"
            onClick={() => {
              onSelect(null);
              onClose();
            }}
          >
            {emojiText("removeIcon")}
          </button>
        )}
      </div>
      <input
        className="qm-emoji-search"
        type="search"
        autoFocus
        value={search}
        placeholder={emojiText("search")}
        aria-label={emojiText("search")}
        onChange={(event) => setSearch(event.target.value)}
      />
      {!searching && (
        <>
          <div className="qm-emoji-tones" role="radiogroup" aria-label={emojiText("skinTone")}>
            {SKIN_TONES.map((t) => (
              <button
                key={t}
                type="button"
                role="radio"
                aria-checked={tone === t}
                className="qm-emoji-tone qm-emoji"
                data-tone={t}
                title={emojiText(`tone.${t}` as TabText)}
                aria-label={emojiText(`tone.${t}` as TabText)}
                onClick={() => {
                  saveSkinTone(t);
                  setTone(t);
                }}
              >
                {toneHand(t)}
              </button>
            ))}
          </div>
          <div className="qm-emoji-tabs" role="tablist" aria-label={emojiText("categories")}>
            {EMOJI_TABS.map(({ key }) => (
              <button
                key={key}
                type="button"
                role="tab"
                aria-selected={tab === key}
                className="qm-emoji-tab qm-emoji"
                title={emojiText(`tab.${key}` as TabText)}
                aria-label={emojiText(`tab.${key}` as TabText)}
                onClick={() => setTab(key)}
              >
                {tabGlyphs[key]}
              </button>
            ))}
            <button
              type="button"
              role="tab"
              aria-selected={tab === "sigils"}
              className="qm-emoji-tab"
              title={emojiText("tab.sigils")}
              aria-label={emojiText("tab.sigils")}
              onClick={() => setTab("sigils")}
            >
              <SigilIcon value="sigil:seal-q" size={16} label="" />
            </button>
          </div>
        </>
      )}
      <div className="qm-emoji-grid" ref={gridRef} role="grid">
        {showSigils ? (
          SIGILS.map(sigilButton)
        ) : loading && foundSigils.length === 0 ? (
          <div className="qm-emoji-empty">{emojiText("loading")}</div>
        ) : cells.length === 0 && foundSigils.length === 0 ? (
          <div className="qm-emoji-empty">{emojiText("noMatch")}</div>
        ) : (
          <>
            {foundSigils.map(sigilButton)}
            {cells.slice(0, limit).map((cell, at) => (
              <button
                key={`${cell.emoji}-${at}`}
                type="button"
                className="qm-emoji-cell qm-emoji"
                data-index={at}
                data-current={cell.emoji === currentIcon ? "true" : undefined}
                title={`${cell.label} (${cell.emoji})`}
                aria-label={cell.label}
                tabIndex={focused === at ? 0 : -1}
                onClick={() => choose(cell.emoji)}
              >
                {cell.emoji}
              </button>
            ))}
            {limit < cells.length && <div className="qm-emoji-more" ref={markerRef} aria-hidden="true" />}
          </>
        )}
      </div>
    </div>,
    document.body,
  );
}
