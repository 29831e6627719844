import { invoke } from "./core";
import { listen, type Event, type UnlistenFn } from "./event";

// The page's own window (`main`). Each helper is one built-in window command.

const label = "main";

function windowCommand<T = void>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(`plugin:window|${command}`, { label, ...args });
}

export interface WindowSize {
  width: number;
  height: number;
}

/** Handed to close-request handlers; the window closes unless a handler prevents it. */
export class CloseRequestedEvent {
  private prevented = false;
  preventDefault(): void {
    this.prevented = true;
  }
  isPreventDefault(): boolean {
    return this.prevented;
  }
}

export const appWindow = {
  label,
  show: () => windowCommand("show"),
  hide: () => windowCommand("hide"),
  setFocus: () => windowCommand("set_focus"),
  minimize: () => windowCommand("minimize"),
  toggleMaximize: () => windowCommand("toggle_maximize"),
  internalToggleMaximize: () => windowCommand("internal_toggle_maximize"),
  isMaximized: () => windowCommand<boolean>("is_maximized"),
  startDragging: () => windowCommand("start_dragging"),
  /** Asks the window to close: raises the close request that `onCloseRequested` sees. */
  close: () => windowCommand("close"),
  /** Closes the window at once, without a close request. */
  destroy: () => windowCommand("destroy"),
  /** Paints the native window behind the page; `color` is a CSS colour such as "#0F0F0E". */
  setBackgroundColor: (color: string) => windowCommand("set_background_color", { color }),

  onResized(handler: (event: Event<WindowSize>) => void): Promise<UnlistenFn> {
    return listen<WindowSize>("resized", handler);
  },

  /**
   * Runs `handler` when the window is asked to close. While anyone listens the host does not close
   * the window itself: unless the handler calls `preventDefault`, the window is destroyed after it.
   */
  onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): Promise<UnlistenFn> {
    return listen<unknown>("close-requested", async () => {
      const request = new CloseRequestedEvent();
      try {
        await handler(request);
      } catch (error) {
        console.error("[shell] close-request handler failed:", error);
      }
      if (!request.isPreventDefault()) await appWindow.destroy().catch(() => undefined);
    });
  },
};

export type AppWindow = typeof appWindow;
