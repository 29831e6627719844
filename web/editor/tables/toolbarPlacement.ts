// Where the table toolbar goes: to the right of the table when the pane has room for it there,
// otherwise above it; hidden once the table has scrolled out of the pane. "Right of the table"
// means right of the text column too when the table is narrower than it: a tall strip of buttons
// beside a short table would otherwise lie over the lines of the blocks below.

export interface Box {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

export interface ToolbarPlacement {
  top: number;
  left: number;
  orientation: "vertical" | "horizontal";
  visible: boolean;
}

const kMargin = 8;

/**
 * `toolbar` is the bar's size as a column of buttons; as a row it is that size turned, so the
 * choice does not depend on the way the bar happens to be drawn when it is measured.
 */
export function placeTableToolbar(
  table: Box,
  container: Box,
  column: { width: number; height: number },
  windowWidth: number,
  columnRight: number = table.right,
): ToolbarPlacement {
  const m = kMargin;
  let toolbar = column;
  const visible = !(table.bottom < container.top + Math.min(toolbar.height, 40) || table.top > container.bottom);
  const right = Math.max(table.right, columnRight);
  if (container.right - right >= toolbar.width + 2 * m) {
    return {
      orientation: "vertical",
      top: Math.max(container.top + m, Math.min(table.top, container.bottom - toolbar.height - m)),
      left: right + m,
      visible,
    };
  }
  toolbar = { width: column.height, height: column.width };
  return {
    orientation: "horizontal",
    top: Math.min(
      Math.max(table.top - toolbar.height - m, container.top + m),
      Math.max(container.top + m, table.bottom - toolbar.height - m),
    ),
    left: Math.min(Math.max(table.left, m), Math.max(m, windowWidth - toolbar.width - m)),
    visible,
  };
}

/** The nearest ancestor that scrolls vertically; none means the page itself. */
export function scrollContainerOf(el: HTMLElement): HTMLElement | null {
  for (let node = el.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return null;
}
