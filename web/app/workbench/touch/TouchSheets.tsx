import {
  IconChartDots3,
  IconChecklist,
  IconChevronLeft,
  IconChevronRight,
  IconCode,
  IconFilePlus,
  IconFolder,
  IconFolderPlus,
  IconFolderSymlink,
  IconHeartbeat,
  IconHistory,
  IconListTree,
  IconPencil,
  IconPin,
  IconPinnedOff,
  IconSearch,
  IconTag,
  IconTrash,
  IconBulb,
  IconLayoutGrid,
  IconTemplate,
  IconListCheck,
  IconPhoto,
  IconPhotoOff,
  IconPhotoPlus,
} from "@tabler/icons-react";
import { useState, type ReactNode } from "react";
import { setFrontmatterValue } from "../../../editor/frontmatter";
import { checklistHidden, setChecklistHidden } from "../../../editor/header/checklist";
import { coverSource } from "../../../editor/header/cover";
import { chooseCover, dropCover } from "../../../editor/header/NoteCover";
import { validateEntryName } from "../../model/entryNames";
import { folderChoices } from "../../model/treeRules";
import { panelSeams } from "../../ui/panelSeams";
import type { EntryAction, EntryIcon } from "../../ui/contribution";
import type { TreeNode } from "../../stores/notesStore";
import { useI18n } from "../../i18n/useI18n";
import { openDailyNote } from "../../actions/daily";
import { createFolder, moveEntry, renameEntry } from "../../actions/entries";
import { editNote } from "../../actions/saving";
import { lastSegment, noteName } from "../../model/noteText";
import { localDateKey, monthGrid } from "../../model/dates";
import { useConfigStore } from "../../stores/configStore";
import { useIndexStore } from "../../stores/indexStore";
import { addToast, useInterfaceStore } from "../../stores/interfaceStore";
import { useNotesStore } from "../../stores/notesStore";
import { BottomSheet, Row, Segmented, iconProps } from "./primitives";
import { closeSheet, openSheet, useOpenSheet, type Sheet } from "../../stores/sheetStore";
import { FontSheet, PageStyleSheet } from "./StyleSheets";
import { categoryChips } from "../../model/touchRules";
import { openDialog } from "../../ui/dialogRegistry";

// The bottom sheets of the touch shell: note and folder menus, the home and notes menus, sort and
// layout, pickers and the small forms for names.

const ui = () => useInterfaceStore.getState();

const entryIcons: Record<EntryIcon, ReactNode> = {
  newNote: <IconFilePlus {...iconProps} />,
  newFolder: <IconFolderPlus {...iconProps} />,
  rename: <IconPencil {...iconProps} />,
  move: <IconFolderSymlink {...iconProps} />,
  category: <IconTag {...iconProps} />,
  pin: <IconPin {...iconProps} />,
  unpin: <IconPinnedOff {...iconProps} />,
  delete: <IconTrash {...iconProps} />,
};

/** The entry's actions, as the file tree's menu has them, in the sheet's words; `between` goes before the last group. */
function EntryActionRows({ rel, folder, between }: { rel: string; folder: boolean; between?: ReactNode }) {
  const { t } = useI18n();
  const pinned = useConfigStore((s) => s.config.ui.pinnedNotes);
  const node: TreeNode = { kind: folder ? "folder" : "note", rel, name: lastSegment(rel) };
  const actions = panelSeams().fileEntryActions(node, {
    surface: "sheet",
    selection: [rel],
    pinned,
    t,
    onRename: () => openSheet({ kind: "rename", rel, folder }),
    onMove: () => openSheet({ kind: "folderPicker", rel }),
    onNewFolder: () => openSheet({ kind: "newFolder", parent: rel }),
    onCategory: folder ? undefined : () => openSheet({ kind: "categoryPicker", rel }),
    onDelete: () => panelSeams().confirmDeleteOne(rel, folder ? "folder" : "note"),
    onDeleteSelected: () => undefined,
    onCreated: () => undefined,
  });
  const cut = actions.findIndex((a) => a.divider);
  const row = (action: EntryAction) => (
    <Row
      key={action.label}
      icon={action.icon ? entryIcons[action.icon] : undefined}
      title={action.label}
      danger={action.danger}
      onTap={() => {
        // An action that leads to another sheet opens it in place of this one.
        closeSheet();
        void action.run();
      }}
    />
  );
  return (
    <>
      {actions.slice(0, cut < 0 ? actions.length : cut).map(row)}
      {between}
      {cut >= 0 && actions.slice(cut + 1).map(row)}
    </>
  );
}

function NoteActions({ rel }: { rel: string }) {
  const { t } = useI18n();
  const isActive = useNotesStore((s) => s.activeRel === rel);
  const rawMode = useInterfaceStore((s) => s.rawMode);
  const noteRows = isActive && (
    <>
      <Row
        icon={<IconSearch {...iconProps} />}
        title={t("mobile.sheets.findInNote")}
        onTap={() => {
          closeSheet();
          ui().openFind();
        }}
      />
      <Row icon={<IconLayoutGrid {...iconProps} />} title={t("touchSheets.pageStyle")} onTap={() => openSheet({ kind: "pageStylePicker", rel })} />
      <CoverRows rel={rel} />
      <ChecklistRow rel={rel} />
      <Row
        icon={<IconCode {...iconProps} />}
        title={t("mobile.sheets.markdownSource")}
        trailing={rawMode ? t("mobile.settings.on") : undefined}
        onTap={() => {
          closeSheet();
          ui().toggleRawMode();
        }}
      />
      <Row icon={<IconListTree {...iconProps} />} title={t("mobile.sheets.outline")} onTap={() => openSheet({ kind: "outline" })} />
      <Row
        icon={<IconHistory {...iconProps} />}
        title={t("mobile.sheets.versionHistory")}
        onTap={() => {
          closeSheet();
          openDialog("history");
        }}
      />
    </>
  );
  return <EntryActionRows rel={rel} folder={false} between={noteRows} />;
}

const noUploadState = () => undefined;

function CoverRows({ rel }: { rel: string }) {
  const { t } = useI18n();
  const hasCover = useNotesStore((s) => coverSource(s.activeData) !== null);
  const choose = () => {
    closeSheet();
    void chooseCover(rel, noUploadState);
  };
  if (!hasCover) return <Row icon={<IconPhotoPlus {...iconProps} />} title={t("mobile.sheets.addCover")} onTap={choose} />;
  return (
    <>
      <Row icon={<IconPhoto {...iconProps} />} title={t("mobile.sheets.changeCover")} onTap={choose} />
      <Row
        icon={<IconPhotoOff {...iconProps} />}
        title={t("mobile.sheets.removeCover")}
        onTap={() => {
          closeSheet();
          void dropCover(rel);
        }}
      />
    </>
  );
}

/** Shown for a note with tasks: keeps its checklist out of the task list, or brings it back. */
function ChecklistRow({ rel }: { rel: string }) {
  const { t } = useI18n();
  const hasTasks = useIndexStore((s) => (s.notesMap.get(rel)?.tasksTotal ?? 0) > 0);
  const hidden = useNotesStore((s) => checklistHidden(s.activeData));
  if (!hasTasks) return null;
  return (
    <Row
      icon={<IconListCheck {...iconProps} />}
      title={t(hidden ? "mobile.sheets.showChecklist" : "mobile.sheets.hideChecklist")}
      onTap={() => {
        closeSheet();
        void setChecklistHidden(rel, !hidden);
      }}
    />
  );
}

function FolderMenu({ rel }: { rel: string }) {
  return <EntryActionRows rel={rel} folder />;
}

function ToolsMenu({ folder }: { folder: string | null }) {
  const { t } = useI18n();
  const open = (action: () => void) => () => {
    closeSheet();
    action();
  };
  return (
    <>
      {folder !== null && (
        <Row icon={<IconFolderPlus {...iconProps} />} title={t("mobile.sheets.newFolder")} onTap={() => openSheet({ kind: "newFolder", parent: folder })} />
      )}
      <Row
        icon={<IconTemplate {...iconProps} />}
        title={t("mobile.sheets.newFromTemplate")}
        onTap={open(() => window.dispatchEvent(new CustomEvent("qm-open-template-modal", { detail: { mode: "create_new" } })))}
      />
      <Row icon={<IconChecklist {...iconProps} />} title={t("mobile.sheets.tasks")} onTap={open(() => openDialog("taskHub"))} />
      <Row icon={<IconChartDots3 {...iconProps} />} title={t("mobile.sheets.graph")} onTap={open(() => openDialog("graph"))} />
      <Row icon={<IconBulb {...iconProps} />} title={t("mobile.sheets.insights")} onTap={open(() => openDialog("insights"))} />
      <Row icon={<IconHeartbeat {...iconProps} />} title={t("mobile.sheets.vaultHealth")} onTap={open(() => openDialog("health"))} />
      <Row icon={<IconTrash {...iconProps} />} title={t("mobile.sheets.recentlyDeleted")} onTap={open(() => openDialog("trash"))} />
    </>
  );
}

const sortChoices = [
  ["updated", "desc", "mobile.sheets.sortUpdatedDesc"],
  ["updated", "asc", "mobile.sheets.sortUpdatedAsc"],
  ["title", "asc", "mobile.sheets.sortTitleAsc"],
  ["title", "desc", "mobile.sheets.sortTitleDesc"],
  ["words", "desc", "mobile.sheets.sortWordsDesc"],
] as const;

function ViewOptions() {
  const { t } = useI18n();
  const behavior = useConfigStore((s) => s.config.behavior);
  const set = useConfigStore.getState().setBehavior;
  return (
    <>
      <p className="m-sheet__label">{t("mobile.sheets.sortBy")}</p>
      {sortChoices.map(([by, order, label]) => (
        <Row
          key={label}
          title={t(label)}
          trailing={behavior.dashboardSortBy === by && behavior.dashboardSortOrder === order ? "✓" : undefined}
          onTap={() => set({ dashboardSortBy: by, dashboardSortOrder: order })}
        />
      ))}
      <p className="m-sheet__label">{t("mobile.sheets.layout")}</p>
      <Segmented
        label={t("mobile.sheets.layout")}
        value={behavior.dashboardViewMode}
        options={[
          { value: "cards", label: t("mobile.sheets.layoutCards") },
          { value: "list", label: t("mobile.sheets.layoutList") },
          { value: "gallery", label: t("mobile.sheets.layoutGallery") },
        ]}
        onChange={(mode) => set({ dashboardViewMode: mode })}
      />
    </>
  );
}

function CategoryPicker({ rel }: { rel: string }) {
  const { t } = useI18n();
  const configured = useConfigStore((s) => s.config.ui.categories);
  const notes = useIndexStore((s) => s.notes);
  const current = useIndexStore((s) => s.notesMap.get(rel)?.category ?? null);
  const choose = async (category: string | null) => {
    closeSheet();
    try {
      await editNote(rel, (text) => setFrontmatterValue(text, "category", category));
      useIndexStore.getState().scheduleRefresh(300, [rel]);
    } catch (error) {
      addToast({ title: t("toasts.notes.moveFailed"), description: String((error as Error)?.message ?? error), variant: "danger" });
    }
  };
  return (
    <>
      <Row title={t("mobile.sheets.noCategory")} trailing={current ? undefined : "✓"} onTap={() => void choose(null)} />
      {categoryChips(configured, notes.map((n) => n.category)).map((name) => (
        <Row key={name} title={name} trailing={current === name ? "✓" : undefined} onTap={() => void choose(name)} />
      ))}
      <Row icon={<IconTag {...iconProps} />} title={t("mobile.sheets.newCategory")} onTap={() => openSheet({ kind: "newCategory" })} />
    </>
  );
}

function FolderPicker({ rel }: { rel: string }) {
  const { t } = useI18n();
  const tree = useNotesStore((s) => s.tree);
  const from = rel.includes("/") ? rel.slice(0, rel.lastIndexOf("/")) : "";
  const isFolder = useNotesStore((s) => Boolean(s.tree && findKind(s.tree, rel) === "folder"));
  const move = async (dest: string) => {
    closeSheet();
    if (dest === from) return;
    if (await moveEntry(rel, dest)) {
      addToast({ title: t("mobile.sheets.movedToast", { folder: dest ? lastSegment(dest) : t("mobile.sheets.notesTopLevel") }), variant: "success" });
    }
  };
  return (
    <>
      <Row icon={<IconFolder {...iconProps} />} title={t("mobile.sheets.notesTopLevel")} trailing={from === "" ? "✓" : undefined} onTap={() => void move("")} />
      {folderChoices(tree, isFolder ? rel : null).map((f) => (
        <div key={f.rel} style={{ paddingLeft: f.depth * 16 }}>
          <Row icon={<IconFolder {...iconProps} />} title={f.name} trailing={from === f.rel ? "✓" : undefined} onTap={() => void move(f.rel)} />
        </div>
      ))}
    </>
  );
}

function findKind(node: { rel: string; kind: string; children?: unknown[] }, rel: string): string | null {
  if (node.rel === rel) return node.kind;
  for (const child of (node.children ?? []) as (typeof node)[]) {
    const found = findKind(child, rel);
    if (found) return found;
  }
  return null;
}

/** One text field with a confirm button; `check` answers the message to show, or null when valid. */
function NameForm(props: { initial: string; placeholder: string; submitLabel: string; check: (name: string) => string | null; onSubmit: (name: string) => Promise<void> | void }) {
  const { t } = useI18n();
  const [name, setName] = useState(props.initial);
  const [busy, setBusy] = useState(false);
  const problem = name.trim() === "" ? null : props.check(name.trim());
  const submit = async () => {
    if (!name.trim() || problem || busy) return;
    setBusy(true);
    try {
      await props.onSubmit(name.trim());
    } finally {
      setBusy(false);
    }
  };
  return (
    <form
      className="m-form"
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <input className="m-input" aria-label={props.placeholder} placeholder={props.placeholder} value={name} autoFocus onChange={(e) => setName(e.target.value)} />
      {problem && <p className="m-form__error">{problem}</p>}
      <div className="m-form__actions">
        <button type="button" className="m-btn" onClick={closeSheet}>
          {t("mobile.sheets.cancel")}
        </button>
        <button type="submit" className="m-btn m-btn--primary" disabled={!name.trim() || problem !== null || busy}>
          {props.submitLabel}
        </button>
      </div>
    </form>
  );
}

const nameError = (name: string) => {
  const result = validateEntryName(name);
  return result.valid ? null : result.error;
};

function RenameForm({ rel, folder }: { rel: string; folder: boolean }) {
  const { t } = useI18n();
  const current = folder ? lastSegment(rel) : noteName(rel);
  return (
    <NameForm
      initial={current}
      placeholder={t("mobile.sheets.enterName")}
      submitLabel={t("mobile.sheets.rename")}
      check={(name) => nameError(folder ? name : `${name}.md`)}
      onSubmit={async (name) => {
        if (name === current) return closeSheet();
        try {
          await renameEntry(rel, folder ? name : `${name}.md`);
          closeSheet();
        } catch {
          // renameEntry has told the user; the sheet stays for another try.
        }
      }}
    />
  );
}

function CalendarSheet() {
  const { t } = useI18n();
  const today = localDateKey();
  const [month, setMonth] = useState(() => ({ year: Number(today.slice(0, 4)), month: Number(today.slice(5, 7)) - 1 }));
  const shift = (n: number) => setMonth((m) => ({ year: m.year + Math.floor((m.month + n) / 12), month: (((m.month + n) % 12) + 12) % 12 }));
  const title = new Date(month.year, month.month, 1).toLocaleDateString(undefined, { month: "long", year: "numeric" });
  const days = ["mon", "tue", "wed", "thu", "fri", "sat", "sun"] as const;
  return (
    <div className="m-calendar">
      <div className="m-calendar__head">
        <button type="button" className="m-icon-btn" aria-label={t("mobile.sheets.prevMonth")} onClick={() => shift(-1)}>
          <IconChevronLeft {...iconProps} />
        </button>
        <span>{title}</span>
        <button type="button" className="m-icon-btn" aria-label={t("mobile.sheets.nextMonth")} onClick={() => shift(1)}>
          <IconChevronRight {...iconProps} />
        </button>
      </div>
      <div className="m-calendar__grid" role="grid">
        {days.map((d) => (
          <span key={d} className="m-calendar__dow">
            {t(`mobile.sheets.${d}`)}
          </span>
        ))}
        {monthGrid(month.year, month.month, today).map((cell) => (
          <button
            key={cell.dateStr}
            type="button"
            className={`m-calendar__day${cell.isCurrentMonth ? "" : " m-calendar__day--out"}${cell.isToday ? " m-calendar__day--today" : ""}`}
            aria-label={cell.dateStr}
            onClick={() => {
              closeSheet();
              void openDailyNote(cell.dateStr);
            }}
          >
            {cell.dayNumber}
          </button>
        ))}
      </div>
    </div>
  );
}

function sheetTitle(sheet: Sheet, t: (key: string) => string): string {
  switch (sheet.kind) {
    case "noteActions":
      return noteName(sheet.rel);
    case "folderMenu":
      return lastSegment(sheet.rel);
    case "homeMenu":
    case "notesMenu":
      return t("mobile.notes.more");
    case "viewOptions":
      return t("mobile.sheets.sortAndLayout");
    case "categoryPicker":
      return t("mobile.sheets.category");
    case "folderPicker":
      return t("mobile.sheets.moveTo");
    case "rename":
      return t(sheet.folder ? "mobile.sheets.renameFolder" : "mobile.sheets.renameNote");
    case "newFolder":
      return t("mobile.sheets.newFolder");
    case "newCategory":
      return t("mobile.sheets.newCategory");
    case "calendar":
      return t("mobile.sheets.pickADay");
    case "pageStylePicker":
      return t("touchSheets.pageStyle");
    case "outline":
      return t("mobile.sheets.outline");
    case "fontPicker":
      return t(sheet.target === "editor" ? "touchSheets.noteFont" : "touchSheets.appFont");
  }
}

function SheetBody({ sheet }: { sheet: Sheet }) {
  const { t } = useI18n();
  switch (sheet.kind) {
    case "noteActions":
      return <NoteActions rel={sheet.rel} />;
    case "folderMenu":
      return <FolderMenu rel={sheet.rel} />;
    case "homeMenu":
      return <ToolsMenu folder={null} />;
    case "notesMenu":
      return <ToolsMenu folder={useInterfaceStore.getState().notesFolder} />;
    case "viewOptions":
      return <ViewOptions />;
    case "categoryPicker":
      return <CategoryPicker rel={sheet.rel} />;
    case "folderPicker":
      return <FolderPicker rel={sheet.rel} />;
    case "rename":
      return <RenameForm rel={sheet.rel} folder={sheet.folder} />;
    case "newFolder":
      return (
        <NameForm
          initial=""
          placeholder={t("mobile.sheets.folderNamePlaceholder")}
          submitLabel={t("mobile.sheets.create")}
          check={nameError}
          onSubmit={async (name) => {
            if (await createFolder(sheet.parent, name)) closeSheet();
          }}
        />
      );
    case "newCategory":
      return (
        <NameForm
          initial=""
          placeholder={t("mobile.sheets.categoryNamePlaceholder")}
          submitLabel={t("mobile.sheets.create")}
          check={() => null}
          onSubmit={(name) => {
            const list = useConfigStore.getState().config.ui.categories;
            if (!list.some((c) => c.toLowerCase() === name.toLowerCase())) useConfigStore.getState().setUi({ categories: [...list, name] });
            closeSheet();
          }}
        />
      );
    case "calendar":
      return <CalendarSheet />;
    case "pageStylePicker":
      return <PageStyleSheet rel={sheet.rel} />;
    case "outline":
      return panelSeams().outlineSheet(closeSheet);
    case "fontPicker":
      return <FontSheet target={sheet.target} />;
  }
}

export function TouchSheets() {
  const { t } = useI18n();
  const sheet = useOpenSheet();
  if (!sheet) return null;
  return (
    <BottomSheet id={sheet.kind} title={sheetTitle(sheet, t)} onClose={closeSheet}>
      <SheetBody sheet={sheet} />
    </BottomSheet>
  );
}


