import { IconFile, IconSearch } from "@tabler/icons-react";
import { useMemo, useRef, useState } from "react";
import { openNote } from "../../app/actions/openNote";
import { openFromKeys } from "../../app/actions/openFromKeys";
import { splitFrontmatter } from "../../editor/frontmatter";
import { NoteIcon } from "../../app/icons/NoteIcon";
import { noteIcon } from "../../app/icons/sigils";
import { useI18n } from "../../app/i18n/useI18n";
import { useIndexStore } from "../../app/stores/indexStore";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import { useNotesStore } from "../../app/stores/notesStore";
import { Modal } from "../../app/ui/Modal";
import { useListKeys } from "../palette/listKeys";
import { fileStem } from "../palette/paletteRows";
import { switcherCandidates, switcherOptionId, switcherRows, type SwitcherNote } from "./switcherRows";
import "../palette/palette.css";

// Jump to a note by its file name. Names and paths come from the vault and are drawn only as text.

export default function QuickSwitcher() {
  const open = useInterfaceStore((s) => s.quickSwitcherOpen);
  if (!open) return null;
  return <OpenSwitcher />;
}

function OpenSwitcher() {
  const { t, plural } = useI18n();
  const [text, setText] = useState("");
  const inputRef = useRef<HTMLInputElement>(null);
  const tree = useNotesStore((s) => s.tree);
  const cache = useNotesStore((s) => s.notesCache);
  const notesMap = useIndexStore((s) => s.notesMap);
  const candidates = useMemo(() => switcherCandidates(tree), [tree]);
  const rows = useMemo(() => switcherRows(text, candidates), [text, candidates]);

  // The note's own text knows its icon before the index has caught up with it.
  const iconOf = (rel: string): string | null => {
    const cached = cache.get(rel);
    const own = cached === undefined ? null : noteIcon(splitFrontmatter(cached).data);
    return own ?? notesMap.get(rel)?.icon ?? null;
  };

  const close = () => useInterfaceStore.getState().setQuickSwitcherOpen(false);
  const choose = (index: number) => {
    const rel = rows[index].rel;
    // Before the switcher closes: the focus it gives back to the note left must not take the keys.
    void openFromKeys(rel, () => openNote(rel));
    close();
    setText("");
  };
  const keys = useListKeys(rows.length, text, (i) => switcherOptionId(rows[i].rel), choose);

  return (
    <Modal isOpen onClose={close} ariaLabel={t("switcher.aria")} showCloseButton={false} position="top" maxWidth={620} bodyPadding={0} initialFocusRef={inputRef}>
      <div className="qm-palette">
        <div className="qm-palette-field">
          <IconSearch size={16} stroke={1.6} aria-hidden />
          <input
            ref={inputRef}
            className="qm-palette-input"
            role="combobox"
            aria-autocomplete="list"
            aria-expanded
            aria-controls="quick-switcher-list"
            aria-activedescendant={keys.activeId ?? undefined}
            placeholder={t("switcher.placeholder")}
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={keys.onKeyDown}
            spellCheck={false}
            autoComplete="off"
          />
        </div>
        <div className="qm-visually-hidden" role="status" aria-live="polite">
          {rows.length === 0 ? t("palette.results.zero") : plural("palette.results", rows.length)}
        </div>
        <div id="quick-switcher-list" className="qm-palette-list qm-palette-list--switcher" role="listbox" aria-label={t("switcher.listAria")}>
          {rows.length === 0 && <div className="qm-palette-empty">{t("switcher.empty")}</div>}
          {rows.map((note, i) => (
            <SwitcherOption
              key={note.rel}
              note={note}
              icon={iconOf(note.rel)}
              selected={i === keys.selected}
              onHover={() => keys.setSelected(i)}
              onChoose={() => choose(i)}
            />
          ))}
        </div>
      </div>
    </Modal>
  );
}

function SwitcherOption(props: { note: SwitcherNote; icon: string | null; selected: boolean; onHover: () => void; onChoose: () => void }) {
  const { note, selected } = props;
  return (
    <div
      id={switcherOptionId(note.rel)}
      role="option"
      aria-selected={selected}
      className={`qm-palette-row${selected ? " qm-palette-row--selected" : ""}`}
      onMouseMove={props.onHover}
      onMouseDown={(e) => e.preventDefault()}
      onClick={props.onChoose}
    >
      <span className="qm-palette-row__icon">
        <NoteIcon value={props.icon} size="sm" active={selected} fallback={<IconFile size={15} aria-hidden />} />
      </span>
      <span className="qm-palette-row__label">{fileStem(note.name)}</span>
      <span className="qm-palette-row__rel">{note.rel}</span>
    </div>
  );
}
