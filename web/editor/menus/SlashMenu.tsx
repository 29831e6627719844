import type { Editor } from "@tiptap/core";
import {
  IconAlertTriangle,
  IconBulb,
  IconCode,
  IconH1,
  IconH2,
  IconH3,
  IconInfoCircle,
  IconLink,
  IconList,
  IconListCheck,
  IconListNumbers,
  IconMathFunction,
  IconPencil,
  IconPhoto,
  IconQuote,
  IconSeparatorHorizontal,
  IconSparkles,
  IconTable,
  IconTemplate,
  IconTypography,
  type Icon,
} from "@tabler/icons-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { createPortal } from "react-dom";
import { editorHost } from "../host";
import { filterSlashItems, slashItems, slashTrigger, type SlashIcon, type SlashRange } from "./slashItems";
import { menuText } from "./strings";

// The "/" menu: its state belongs to the editor component (through `useSlashMenu`), which tests
// the trigger on every change and routes the arrow keys, Enter and Escape here while it is open.

export interface SlashPosition {
  /** Just below the line that holds the "/". */
  top: number;
  left: number;
  /** The top of that line, which a box flipped above the caret ends just over. */
  lineTop?: number;
}

export interface SlashMenuProps {
  open: boolean;
  range: SlashRange | null;
  position: SlashPosition;
  selectedIndex: number;
  onSelectIndex(index: number): void;
  onClose(): void;
  onExecute(index: number): void;
}

const icons: Record<SlashIcon, Icon> = {
  text: IconTypography,
  h1: IconH1,
  h2: IconH2,
  h3: IconH3,
  task: IconListCheck,
  bullet: IconList,
  ordered: IconListNumbers,
  quote: IconQuote,
  code: IconCode,
  table: IconTable,
  hr: IconSeparatorHorizontal,
  image: IconPhoto,
  math: IconMathFunction,
  wikilink: IconLink,
  draw: IconPencil,
  template: IconTemplate,
  note: IconInfoCircle,
  tip: IconSparkles,
  warning: IconAlertTriangle,
  idea: IconBulb,
};

export const kSlashPopover = "slash-menu-popover";

/**
 * The box's place and size for a window: a narrow window gets a box as wide as it allows. The
 * box sits under the caret's line and goes above it only when its height (the drawn one once
 * known, else the largest it may get) does not fit below; above, it ends just over the line, so
 * a short list of matches stays next to the caret.
 */
export function slashMenuBox(
  position: SlashPosition,
  win: { innerWidth: number; innerHeight: number; visualHeight?: number },
  drawnHeight?: number,
): { top: number; left: number; width: number; maxHeight: number } {
  const narrow = win.innerWidth < 520;
  const width = narrow ? win.innerWidth - 32 : 280;
  const viewport = win.visualHeight ?? win.innerHeight;
  const maxHeight = Math.min(320, Math.max(160, viewport / 2));
  const height = Math.min(drawnHeight ?? maxHeight, maxHeight);
  const left = narrow ? 16 : Math.max(16, Math.min(position.left, win.innerWidth - width - 16));
  const lineTop = position.lineTop ?? position.top - 32;
  const top = position.top + height > viewport - 16 ? Math.max(16, lineTop - height - 8) : position.top;
  return { top, left, width, maxHeight };
}

export function SlashMenu(props: SlashMenuProps) {
  const { open, range, selectedIndex, onClose } = props;
  const boxRef = useRef<HTMLDivElement>(null);
  const items = useMemo(() => (range ? filterSlashItems(slashItems(), range.query) : []), [range]);
  const visible = open && items.length > 0;
  const [height, setHeight] = useState(0);

  useEffect(() => {
    if (!visible) return;
    const outside = (event: Event) => !boxRef.current?.contains(event.target as Node | null);
    const onPress = (event: MouseEvent) => outside(event) && onClose();
    const onScroll = (event: Event) => outside(event) && onClose();
    document.addEventListener("mousedown", onPress, true);
    window.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", onClose);
    const unregister = editorHost().registerPopover(kSlashPopover, onClose);
    return () => {
      document.removeEventListener("mousedown", onPress, true);
      window.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("resize", onClose);
      unregister();
    };
  }, [visible, onClose]);

  useEffect(() => {
    if (!visible) return;
    const row = boxRef.current?.querySelector<HTMLElement>(`[data-index="${selectedIndex}"]`);
    row?.scrollIntoView?.({ block: "nearest" });
  }, [visible, selectedIndex]);

  // Placed with the largest height first, then again with the height the rows took.
  useLayoutEffect(() => {
    const drawn = visible ? (boxRef.current?.offsetHeight ?? 0) : 0;
    if (drawn > 0 && drawn !== height) setHeight(drawn);
  });

  if (!visible) return null;
  const box = slashMenuBox(
    props.position,
    { innerWidth: window.innerWidth, innerHeight: window.innerHeight, visualHeight: window.visualViewport?.height },
    height || undefined,
  );
  const style: CSSProperties = { position: "fixed", top: box.top, left: box.left, width: box.width, maxHeight: box.maxHeight };
  const active = items[selectedIndex] ?? items[0];
  return createPortal(
    <div className="qm-slash-menu" ref={boxRef} style={style}>
      <div className="qm-slash-heading">{menuText("slashHeading")}</div>
      <div
        id="slash-menu-listbox"
        className="qm-slash-list"
        role="listbox"
        aria-label={menuText("slashAria")}
        aria-activedescendant={`slash-opt-${active.id}`}
      >
        {items.map((item, index) => {
          const ItemIcon = icons[item.icon];
          return (
            <div
              key={item.id}
              id={`slash-opt-${item.id}`}
              data-index={index}
              role="option"
              aria-selected={index === selectedIndex}
              className="qm-slash-row"
              data-selected={index === selectedIndex ? "true" : undefined}
              onMouseDown={(event) => event.preventDefault()}
              onMouseMove={() => index !== selectedIndex && props.onSelectIndex(index)}
              onClick={() => props.onExecute(index)}
            >
              <span className="qm-slash-icon" aria-hidden="true">
                <ItemIcon size={18} stroke={1.6} />
              </span>
              <span className="qm-slash-text">
                <span className="qm-slash-label">{item.label}</span>
                <span className="qm-slash-desc">{item.description}</span>
              </span>
            </div>
          );
        })}
      </div>
    </div>,
    document.body,
  );
}

interface SlashState {
  open: boolean;
  range: SlashRange | null;
  position: SlashPosition;
  selectedIndex: number;
}

const closed: SlashState = { open: false, range: null, position: { top: 0, left: 0 }, selectedIndex: 0 };

function positionOf(editor: Editor, at: number): SlashPosition {
  try {
    const coords = editor.view.coordsAtPos(at);
    return { top: coords.bottom + 8, left: coords.left, lineTop: coords.top };
  } catch {
    return { top: 0, left: 0 };
  }
}

/** The editor component's side of the slash menu: its state, the trigger test and the keys. */
export function useSlashMenu(editorRef: { current: Editor | null }) {
  const [state, setState] = useState<SlashState>(closed);
  const stateRef = useRef(state);
  const update = useCallback((next: SlashState) => {
    stateRef.current = next;
    setState(next);
  }, []);

  const close = useCallback(() => {
    if (stateRef.current.open) update(closed);
  }, [update]);

  const test = useCallback(
    (editor: Editor) => {
      const range = slashTrigger(editor.state);
      if (!range) return close();
      update({ open: true, range, position: positionOf(editor, range.from), selectedIndex: 0 });
    },
    [close, update],
  );

  const execute = useCallback(
    (index: number) => {
      const { open, range } = stateRef.current;
      const editor = editorRef.current;
      const item = range ? filterSlashItems(slashItems(), range.query)[index] : undefined;
      update(closed);
      if (!open || !range || !item || !editor || editor.isDestroyed) return;
      item.action(editor, range);
    },
    [editorRef, update],
  );

  /** Answers whether the key was the menu's. */
  const handleKey = useCallback(
    (event: KeyboardEvent): boolean => {
      const current = stateRef.current;
      if (!current.open || !current.range) return false;
      const count = filterSlashItems(slashItems(), current.range.query).length;
      if (!count) return false;
      switch (event.key) {
        case "ArrowDown":
        case "ArrowUp": {
          const step = event.key === "ArrowDown" ? 1 : -1;
          update({ ...current, selectedIndex: (current.selectedIndex + step + count) % count });
          return true;
        }
        case "Enter":
          execute(current.selectedIndex);
          return true;
        case "Escape":
          update(closed);
          return true;
        default:
          return false;
      }
    },
    [execute, update],
  );

  const selectIndex = useCallback((index: number) => update({ ...stateRef.current, selectedIndex: index }), [update]);

  const menu = (
    <SlashMenu
      open={state.open}
      range={state.range}
      position={state.position}
      selectedIndex={state.selectedIndex}
      onSelectIndex={selectIndex}
      onClose={close}
      onExecute={execute}
    />
  );
  return { menu, test, close, handleKey, isOpen: () => stateRef.current.open };
}
