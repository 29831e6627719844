import type { Editor } from "@tiptap/core";
import {
  IconAlignCenter,
  IconAlignLeft,
  IconAlignRight,
  IconColumnInsertLeft,
  IconColumnInsertRight,
  IconColumnRemove,
  IconRowInsertBottom,
  IconRowInsertTop,
  IconRowRemove,
  IconTableOff,
} from "@tabler/icons-react";
import { Fragment, useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { runTableCommand, tableCommandActive, tableCommandEnabled, tableText, type TableCommandId } from "./tableCommands";
import { enabledButtons, moveFocusByKey } from "./rovingFocus";
import { tableInfo, type TableInfo } from "./tableInfo";
import { placeTableToolbar, scrollContainerOf, type ToolbarPlacement } from "./toolbarPlacement";
import { setToolbarRoom, toolbarRoomKey, toolbarRoomPlugin } from "./toolbarRoom";
import "./tables.css";

type Icon = typeof IconTableOff;

const groups: { id: TableCommandId; icon: Icon; danger?: boolean }[][] = [
  [
    { id: "rowAbove", icon: IconRowInsertTop },
    { id: "rowBelow", icon: IconRowInsertBottom },
    { id: "deleteRow", icon: IconRowRemove },
  ],
  [
    { id: "colLeft", icon: IconColumnInsertLeft },
    { id: "colRight", icon: IconColumnInsertRight },
    { id: "deleteCol", icon: IconColumnRemove },
  ],
  [
    { id: "alignLeft", icon: IconAlignLeft },
    { id: "alignCenter", icon: IconAlignCenter },
    { id: "alignRight", icon: IconAlignRight },
  ],
  [{ id: "deleteTable", icon: IconTableOff, danger: true }],
];

// The table itself, not its wrapper, which spans the whole width of the pane.
function tableElement(editor: Editor, info: TableInfo): HTMLElement | null {
  const dom = editor.view.nodeDOM(info.pos) as HTMLElement | null;
  if (!dom) return null;
  return dom.tagName === "TABLE" ? dom : (dom.querySelector?.("table") ?? dom);
}

/** The floating table tools, shown beside a table while the caret is in it. */
export function TableToolbar({ editor }: { editor: Editor | null }) {
  const [info, setInfo] = useState<TableInfo | null>(null);
  const [focused, setFocused] = useState(false);
  const [place, setPlace] = useState<ToolbarPlacement | null>(null);
  const ref = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!editor) return;
    const update = () => setInfo(editor.isDestroyed ? null : tableInfo(editor.state));
    const onFocus = () => setFocused(true);
    const onBlur = ({ event }: { event: FocusEvent }) => {
      const next = event.relatedTarget as Node | null;
      if (!next || !ref.current?.contains(next)) setFocused(false);
    };
    update();
    setFocused(editor.isFocused);
    editor.on("transaction", update);
    editor.on("focus", onFocus);
    editor.on("blur", onBlur);
    return () => {
      editor.off("transaction", update);
      editor.off("focus", onFocus);
      editor.off("blur", onBlur);
    };
  }, [editor]);

  useEffect(() => {
    if (!editor || editor.isDestroyed) return;
    editor.registerPlugin(toolbarRoomPlugin());
    return () => {
      if (!editor.isDestroyed) editor.unregisterPlugin(toolbarRoomKey);
    };
  }, [editor]);

  const shown = Boolean(editor && info && focused && editor.isEditable);
  const roomFor = shown && place?.orientation === "horizontal" ? (info?.pos ?? null) : null;
  useEffect(() => {
    if (!editor || editor.isDestroyed) return;
    const tr = setToolbarRoom(editor.state, roomFor);
    if (tr) editor.view.dispatch(tr);
  }, [editor, roomFor]);

  const reposition = useCallback(() => {
    const bar = ref.current;
    if (!editor || !info || !bar || editor.isDestroyed) return;
    const table = tableElement(editor, info);
    if (!table) return;
    const scroller = scrollContainerOf(editor.view.dom as HTMLElement);
    const box = scroller
      ? scroller.getBoundingClientRect()
      : { top: 0, left: 0, right: window.innerWidth, bottom: window.innerHeight };
    const drawn = bar.getBoundingClientRect();
    const size = bar.dataset.orientation === "vertical" ? drawn : { width: drawn.height, height: drawn.width };
    const column = (editor.view.dom as HTMLElement).getBoundingClientRect().right;
    setPlace(placeTableToolbar(table.getBoundingClientRect(), box, { width: size.width, height: size.height }, window.innerWidth, column));
  }, [editor, info]);

  useLayoutEffect(() => {
    if (shown) reposition();
  }, [shown, reposition, place?.orientation]);

  useEffect(() => {
    if (!shown) return;
    let frame = 0;
    const later = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(reposition);
    };
    window.addEventListener("scroll", later, true);
    window.addEventListener("resize", later);
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.altKey && e.key === "F10") {
        e.preventDefault();
        enabledButtons(ref.current)[0]?.focus();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("scroll", later, true);
      window.removeEventListener("resize", later);
      window.removeEventListener("keydown", onKey);
    };
  }, [shown, reposition]);

  if (!shown || !editor || !info) return null;

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      editor.commands.focus();
    } else moveFocusByKey(e, ref.current, ["ArrowRight", "ArrowDown"], ["ArrowLeft", "ArrowUp"]);
  };

  return (
    <div
      ref={ref}
      role="toolbar"
      aria-label={tableText("table")}
      aria-orientation={place?.orientation ?? "horizontal"}
      className="qm-table-toolbar"
      data-orientation={place?.orientation ?? "horizontal"}
      style={{ top: place?.top ?? 0, left: place?.left ?? 0, visibility: place?.visible === false || !place ? "hidden" : "visible" }}
      onMouseDown={(e) => e.preventDefault()}
      onKeyDown={onKeyDown}
      onBlur={(e) => {
        const next = e.relatedTarget as Node | null;
        if (!next || (!ref.current?.contains(next) && !editor.view.dom.contains(next))) setFocused(false);
      }}
    >
      {groups.map((group, g) => (
        <Fragment key={g}>
          {g > 0 && <span className="qm-table-toolbar-sep" role="separator" />}
          {group.map(({ id, icon: Glyph, danger }) => {
            const active = tableCommandActive(id, info);
            return (
              <button
                key={id}
                type="button"
                className={`qm-table-toolbar-btn${danger ? " qm-danger" : ""}`}
                title={tableText(id)}
                aria-label={tableText(id)}
                aria-pressed={id.startsWith("align") ? active : undefined}
                data-active={active || undefined}
                disabled={!tableCommandEnabled(id, info)}
                onClick={() => runTableCommand(editor, id)}
              >
                <Glyph size={16} stroke={1.7} />
              </button>
            );
          })}
        </Fragment>
      ))}
    </div>
  );
}
