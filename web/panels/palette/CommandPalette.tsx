import { IconCommand, IconFileText, IconHash, IconPalette, IconSearch } from "@tabler/icons-react";
import { useMemo, useRef, useState, type ReactNode } from "react";
import { translate } from "../../app/i18n/translate";
import { useI18n } from "../../app/i18n/useI18n";
import { useConfigStore } from "../../app/stores/configStore";
import { useIndexStore } from "../../app/stores/indexStore";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import { useNotesStore } from "../../app/stores/notesStore";
import { useTabsStore } from "../../app/stores/tabsStore";
import { openFromKeys } from "../../app/actions/openFromKeys";
import { KeyCap } from "../../app/ui/Button";
import { Modal } from "../../app/ui/Modal";
import { liveCommandContext } from "./commandContext";
import { COMMANDS, type Command } from "./commands";
import { useListKeys } from "./listKeys";
import { buildPaletteRows, type PaletteRow } from "./paletteRows";
import "./palette.css";

// The keyboard launcher: one field that finds notes, tags and commands and runs the chosen one.
// Titles, names and tags come from the vault and are drawn only as text.

const optionId = (row: PaletteRow) => `palette-opt-${row.id}`;

function runRow(row: PaletteRow): void {
  const ui = useInterfaceStore.getState();
  ui.setCommandPaletteOpen(false);
  const action = row.action;
  switch (action.kind) {
    case "command":
      return action.command.run(liveCommandContext);
    case "note":
      return void openFromKeys(action.rel, () => useTabsStore.getState().openTab(action.rel));
    case "tag":
      ui.setActiveTag(action.tag);
      ui.setSearchQuery(`tag:${action.tag}`);
      return ui.triggerFocusSearch();
    case "search":
      ui.setActiveTag(null);
      ui.setSearchQuery(action.query);
      return ui.triggerFocusSearch();
  }
}

function rowIcon(row: PaletteRow): ReactNode {
  const props = { size: 16, stroke: 1.6, "aria-hidden": true } as const;
  switch (row.action.kind) {
    case "command":
      return row.action.command.group === "Themes" ? <IconPalette {...props} /> : <IconCommand {...props} />;
    case "note":
      return <IconFileText {...props} />;
    case "tag":
      return <IconHash {...props} />;
    case "search":
      return <IconSearch {...props} />;
  }
}

export default function CommandPalette() {
  const open = useInterfaceStore((s) => s.commandPaletteOpen);
  if (!open) return null;
  return <OpenPalette />;
}

function OpenPalette() {
  const { t, plural, resolvedLang } = useI18n();
  const [text, setText] = useState("");
  const inputRef = useRef<HTMLInputElement>(null);
  const notes = useIndexStore((s) => s.notes);
  const tags = useIndexStore((s) => s.tags);
  const recentNotes = useConfigStore((s) => s.config.ui.recentNotes);
  const activeRel = useNotesStore((s) => s.activeRel);
  // "Sync now" does nothing without a sync target, so the palette offers it only with one.
  const hasTarget = useConfigStore((s) => Boolean(s.config.sync.target));

  const rows = useMemo(() => {
    const shownLabel = (command: Command) => {
      const shown = translate(command.labelKey, undefined, resolvedLang);
      return shown === command.labelKey ? command.label : shown;
    };
    const commands = hasTarget ? COMMANDS : COMMANDS.filter((command) => command.id !== "cmd-sync-now");
    return buildPaletteRows(text, { commands, shownLabel, notes, tags, recentNotes, activeRel });
  }, [text, notes, tags, recentNotes, activeRel, resolvedLang, hasTarget]);

  const close = () => useInterfaceStore.getState().setCommandPaletteOpen(false);
  const choose = (index: number) => {
    setText("");
    runRow(rows[index]);
  };
  const keys = useListKeys(rows.length, text, (i) => optionId(rows[i]), choose);

  const sectionTitle = (row: PaletteRow) => t(`palette.sections.${row.section}`);
  const label = (row: PaletteRow) => (row.action.kind === "search" ? t("palette.searchAll", { query: row.label }) : row.label);
  const detail = (row: PaletteRow) => {
    if (row.action.kind === "search") return t("palette.fullText");
    if (row.count !== undefined) return plural("palette.tagCount", row.count);
    return row.detail;
  };

  return (
    <Modal isOpen onClose={close} ariaLabel={t("palette.aria")} showCloseButton={false} position="top" maxWidth={620} bodyPadding={0} initialFocusRef={inputRef}>
      <div className="qm-palette">
        <div className="qm-palette-field">
          <IconSearch size={16} stroke={1.6} aria-hidden />
          <input
            ref={inputRef}
            className="qm-palette-input"
            role="combobox"
            aria-autocomplete="list"
            aria-expanded
            aria-controls="command-palette-list"
            aria-activedescendant={keys.activeId ?? undefined}
            aria-label={t("palette.inputAria")}
            placeholder={t("palette.placeholder")}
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
        <div id="command-palette-list" className="qm-palette-list" role="listbox" aria-label={t("palette.listAria")}>
          {rows.length === 0 && <div className="qm-palette-empty">{t("palette.empty")}</div>}
          {rows.map((row, i) => (
            <PaletteOption
              key={row.id}
              row={row}
              heading={i === 0 || rows[i - 1].section !== row.section ? sectionTitle(row) : null}
              selected={i === keys.selected}
              label={label(row)}
              detail={detail(row)}
              onHover={() => keys.setSelected(i)}
              onChoose={() => choose(i)}
            />
          ))}
        </div>
      </div>
    </Modal>
  );
}

function PaletteOption(props: {
  row: PaletteRow;
  heading: string | null;
  selected: boolean;
  label: string;
  detail?: string;
  onHover: () => void;
  onChoose: () => void;
}) {
  const { row } = props;
  return (
    <>
      {props.heading !== null && (
        <div className="qm-palette-section" role="presentation">
          {props.heading}
        </div>
      )}
      <div
        id={optionId(row)}
        role="option"
        aria-selected={props.selected}
        className={`qm-palette-row${props.selected ? " qm-palette-row--selected" : ""}`}
        onMouseMove={props.onHover}
        onMouseDown={(e) => e.preventDefault()}
        onClick={props.onChoose}
      >
        <span className="qm-palette-row__icon">{rowIcon(row)}</span>
        <span className="qm-palette-row__label">{props.label}</span>
        {props.detail ? <span className="qm-palette-row__detail">{props.detail}</span> : null}
        {row.shortcut && (
          <span className="qm-palette-row__keys">
            <KeyCap chord={row.shortcut} />
          </span>
        )}
      </div>
    </>
  );
}
