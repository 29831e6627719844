// Where the table toolbar goes: to the right of the table when the pane has room for it there,
// otherwise above it; hidden once the table has scrolled out of the pane.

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

export function placeTableToolbar(
  table: Box,
  container: Box,
  toolbar: { width: number; height: number },
  windowWidth: number,
): ToolbarPlacement {
  const m = kMargin;
  const visible = !(table.bottom < container.top + Math.min(toolbar.height, 40) || table.top > container.bottom);
  if (container.right - table.right >= toolbar.width + 2 * m) {
    return {
      orientation: "vertical",
      top: Math.max(container.top + m, Math.min(table.top, container.bottom - toolbar.height - m)),
      left: table.right + m,
      visible,
    };
  }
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
