// Decides when the editor's context menu opens and whether it carries the web view's spelling
// suggestions. The core sends them as `native-context-menu` shortly after the right click;
// without them the menu opens on its own after a short wait.

export interface MenuPosition {
  x: number;
  y: number;
}

export interface NativeSuggestion {
  id: number;
  label: string;
}

export interface NativeMenuPayload {
  requestId: string;
  suggestions: NativeSuggestion[];
  addToDictionaryId?: number;
}

export interface ContextMenuController {
  /** A right click whose native request may follow: open at `position` unless it arrives. */
  request(position: MenuPosition): void;
  /** Every `native-context-menu` event. */
  nativePayload(payload: NativeMenuPayload): void;
  /** The menu closed. */
  closed(): void;
  dispose(): void;
}

export const kNativeWaitMs = 150;

export function createContextMenuController(deps: {
  open(position: MenuPosition, payload: NativeMenuPayload | null): void;
  ack(requestId: string): Promise<unknown> | void;
}): ContextMenuController {
  let pending: MenuPosition | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const stop = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  return {
    request(position) {
      stop();
      pending = position;
      timer = setTimeout(() => {
        timer = null;
        deps.open(position, null);
      }, kNativeWaitMs);
    },
    nativePayload(payload) {
      stop();
      if (!pending) return;
      try {
        void Promise.resolve(deps.ack(payload.requestId)).catch(() => undefined);
      } catch {
        // The core times an unacknowledged request out on its own.
      }
      deps.open(pending, payload);
    },
    closed() {
      stop();
      pending = null;
    },
    dispose: stop,
  };
}

/** Reads the event payload; anything malformed counts as no payload. */
export function readNativePayload(value: unknown): NativeMenuPayload | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (typeof v.requestId !== "string" || !Array.isArray(v.suggestions)) return null;
  const suggestions = v.suggestions
    .filter((s): s is NativeSuggestion => !!s && typeof s.id === "number" && typeof s.label === "string")
    .map(({ id, label }) => ({ id, label }));
  const add = typeof v.addToDictionaryId === "number" ? { addToDictionaryId: v.addToDictionaryId } : {};
  return { requestId: v.requestId, suggestions, ...add };
}
