// The page's part in the end of the process. Before the window host ends, it queues a marker key
// (Ctrl+Alt+Shift+F24) behind every key it has handed the web view and then calls
// `window.__korvaneBeforeExit(markers)`, the number of markers sent so far. Once the page has
// seen that many markers it has every key typed before the close, and only then does it write
// what it holds. The marker is swallowed before anything else sees it.

// A busy page takes keys slowly, and a long burst may need many seconds to arrive: the wait goes
// on while keys keep coming, and gives up only when none has come for this long.
export const markerWaitMs = 3_000;

interface ExitWindow {
  __korvaneBeforeExit?: (markers: number) => Promise<void>;
}

let beforeExit: () => Promise<void> = async () => undefined;
let markersSeen = 0;
let onKey: (() => void) | null = null;

/** What the page writes before the process ends; set once by the composition root. */
export function setBeforeExit(flush: () => Promise<void>): void {
  beforeExit = flush;
}

/** WebKit names F24 only where the keyboard map has it; elsewhere it arrives unnamed. */
export function isInputMarker(event: KeyboardEvent): boolean {
  const key = event.key === "F24" || event.key === "Unidentified";
  return key && event.ctrlKey && event.altKey && event.shiftKey && !event.metaKey;
}

function markersReached(count: number, quietMs: number): Promise<void> {
  return new Promise((resolve) => {
    let timer = setTimeout(done, quietMs);
    function done() {
      clearTimeout(timer);
      onKey = null;
      resolve();
    }
    onKey = () => {
      if (markersSeen >= count) return done();
      clearTimeout(timer);
      timer = setTimeout(done, quietMs);
    };
    if (markersSeen >= count) done();
  });
}

export function installLastFlush(win: Window, limitMs = markerWaitMs): () => void {
  markersSeen = 0;
  const swallow = (event: KeyboardEvent) => {
    const marker = isInputMarker(event);
    if (marker) {
      event.preventDefault();
      event.stopImmediatePropagation();
    }
    if (event.type !== "keydown") return;
    if (marker) markersSeen += 1;
    onKey?.();
  };
  const exitWin = win as unknown as ExitWindow;
  win.addEventListener("keydown", swallow, true);
  win.addEventListener("keyup", swallow, true);
  exitWin.__korvaneBeforeExit = async (markers: number) => {
    await markersReached(markers, limitMs);
    await beforeExit();
  };
  return () => {
    win.removeEventListener("keydown", swallow, true);
    win.removeEventListener("keyup", swallow, true);
    delete exitWin.__korvaneBeforeExit;
  };
}
