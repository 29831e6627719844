import { trapTab } from "../model/focusTrap";

// The stack of open dialogs: the last id is on top and is the one Escape and the back action
// close. A dialog without a close handler (closing is disabled right now) still counts as open,
// so it still keeps Escape from the dialogs below it. One key listener serves every dialog, so
// the order in which dialogs registered never decides which one a key reaches.

const order: string[] = [];
const handlers = new Map<string, () => void>();
const elements = new Map<string, HTMLElement>();
let listening = false;

function onKeyDown(event: KeyboardEvent): void {
  if (order.length === 0 || event.defaultPrevented) return;
  if (event.key === "Escape") {
    event.stopPropagation();
    event.preventDefault();
    modalStack.closeTop();
    return;
  }
  if (event.key === "Tab" && !event.ctrlKey && !event.altKey && !event.metaKey) {
    const top = elements.get(order[order.length - 1]);
    if (top) trapTab(event, top);
  }
}

function listen(): void {
  if (listening || typeof window === "undefined") return;
  listening = true;
  window.addEventListener("keydown", onKeyDown);
}

export const modalStack = {
  push(id: string): void {
    const at = order.lastIndexOf(id);
    if (at >= 0) order.splice(at, 1);
    order.push(id);
    listen();
  },
  setCloseHandler(id: string, handler: (() => void) | null): void {
    if (handler) handlers.set(id, handler);
    else handlers.delete(id);
  },
  /** The dialog's panel, inside which Tab keeps the focus while the dialog is on top. */
  setElement(id: string, element: HTMLElement | null): void {
    if (element) elements.set(id, element);
    else elements.delete(id);
  },
  remove(id: string): void {
    const at = order.lastIndexOf(id);
    if (at >= 0) order.splice(at, 1);
    handlers.delete(id);
    elements.delete(id);
  },
  isTop: (id: string) => order.length > 0 && order[order.length - 1] === id,
  top: (): string | null => order[order.length - 1] ?? null,
  /** Runs the top dialog's close handler; answers whether any dialog was open. */
  closeTop(): boolean {
    const id = order[order.length - 1];
    if (id === undefined) return false;
    handlers.get(id)?.();
    return true;
  },
  count: () => order.length,
  /** Tests only. */
  clear(): void {
    order.length = 0;
    handlers.clear();
    elements.clear();
  },
};
