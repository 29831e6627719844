import { SyncReport } from "../core/records";
import type { z } from "../core/zod";
import { createDailyNote } from "./daily";
import { createNote } from "./entries";
import { listen, type UnlistenFn } from "../shell";
import { useNotesStore } from "../stores/notesStore";
import { openDialog } from "../ui/dialogRegistry";

// The core's events that the root hands on. Each subscription waits for the one before; one
// that fails ends the series quietly.

/** What the sync and quit modules do with their events; they register when they load. */
export interface CoreEventHandlers {
  requestQuit(): void;
  syncStarted(payload: unknown): void;
  syncReport(report: z.infer<typeof SyncReport>): void;
  syncError(error: { code: string; message: string }): void;
}

const handlers: CoreEventHandlers = {
  requestQuit: () => undefined,
  syncStarted: () => undefined,
  syncReport: () => undefined,
  syncError: () => undefined,
};

export function registerCoreEventHandlers(next: Partial<CoreEventHandlers>): void {
  Object.assign(handlers, next);
}


const table: [string, (payload: unknown) => void][] = [
  ["tray:new-note", () => void createNote()],
  ["tray:daily-note", () => void createDailyNote()],
  ["quick-capture", () => useNotesStore.getState().vault && openDialog("quickCapture")],
  ["app:request-quit", () => handlers.requestQuit()],
  ["sync-started", (payload) => handlers.syncStarted(payload)],
  [
    "sync-report",
    (payload) => {
      const report = SyncReport.safeParse(payload);
      if (report.success) handlers.syncReport(report.data);
    },
  ],
  ["sync-error", (payload) => handlers.syncError(payload as { code: string; message: string })],
];

/** Subscribes in order; the returned function removes them, also those that complete later. */
export function subscribeCoreEvents(): () => void {
  const stops: UnlistenFn[] = [];
  let ended = false;
  void (async () => {
    for (const [event, handle] of table) {
      let stop: UnlistenFn;
      try {
        stop = await listen<unknown>(event, ({ payload }) => handle(payload));
      } catch {
        return;
      }
      if (ended) {
        stop();
        return;
      }
      stops.push(stop);
    }
  })();
  return () => {
    ended = true;
    stops.splice(0).forEach((stop) => stop());
  };
}
