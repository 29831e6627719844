// Keeping the keyboard focus inside a dialog: which of its elements take the focus, and Tab
// and Shift+Tab wrapping around them.

const focusableSelector = [
  "a[href]",
  "button",
  "input",
  "select",
  "textarea",
  "iframe",
  "audio[controls]",
  "video[controls]",
  "[contenteditable]:not([contenteditable='false'])",
  "[tabindex]",
].join(",");

function shown(element: HTMLElement, container: HTMLElement): boolean {
  for (let node: HTMLElement | null = element; node && node !== container.parentElement; node = node.parentElement) {
    if (node.hidden || node.getAttribute("aria-hidden") === "true") return false;
    const style = getComputedStyle(node);
    if (style.display === "none" || style.visibility === "hidden") return false;
  }
  return true;
}

/** The elements inside `container` that Tab visits, in document order. */
export function focusableIn(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(focusableSelector)].filter((element) => {
    if (element.tabIndex < 0) return false;
    if ((element as HTMLButtonElement).disabled) return false;
    if (element instanceof HTMLInputElement && element.type === "hidden") return false;
    return shown(element, container);
  });
}

/** Moves the focus for a Tab press so that it never leaves `container`. */
export function trapTab(event: KeyboardEvent, container: HTMLElement): void {
  const items = focusableIn(container);
  const active = document.activeElement as HTMLElement | null;
  if (items.length === 0) {
    event.preventDefault();
    return;
  }
  const first = items[0];
  const last = items[items.length - 1];
  const inside = active !== null && container.contains(active);
  let next: HTMLElement | null = null;
  if (!inside) next = event.shiftKey ? last : first;
  else if (event.shiftKey && (active === first || active === container)) next = last;
  else if (!event.shiftKey && active === last) next = first;
  if (next) {
    event.preventDefault();
    next.focus();
  }
}

/** Where the focus goes when a dialog opens: the requested element, else the first control. */
export function initialFocusTarget(container: HTMLElement, requested?: HTMLElement | null, skip?: string): HTMLElement {
  if (requested && container.contains(requested)) return requested;
  const marked = container.querySelector<HTMLElement>("[data-autofocus]");
  if (marked) return marked;
  return focusableIn(container).find((element) => !skip || !element.matches(skip)) ?? container;
}
