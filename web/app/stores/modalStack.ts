// The stack of open dialogs: the last id is on top and is the one Escape and the back action
// close. A dialog without a close handler (closing is disabled right now) still counts as open.

const order: string[] = [];
const handlers = new Map<string, () => void>();

export const modalStack = {
  push(id: string): void {
    const at = order.lastIndexOf(id);
    if (at >= 0) order.splice(at, 1);
    order.push(id);
  },
  setCloseHandler(id: string, handler: (() => void) | null): void {
    if (handler) handlers.set(id, handler);
    else handlers.delete(id);
  },
  remove(id: string): void {
    const at = order.lastIndexOf(id);
    if (at >= 0) order.splice(at, 1);
    handlers.delete(id);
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
  },
};
