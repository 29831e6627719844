import { startTransition, useEffect, useState } from "react";

// The workbench's first render builds the tabs, the file tree and every side panel at once; the
// panels the user does not need first (sections other than the file tree, floating sections) wait
// for the task after that first commit and render then as a transition, so neither piece holds
// the page for long and keys typed at start still reach the editor.

let started = false;
let wakeScheduled = false;
const waiting = new Set<() => void>();

function wakeAll(): void {
  started = true;
  for (const wake of [...waiting]) wake();
  waiting.clear();
}

/** False on the workbench's first render; true from the task after it, and at once from then on. */
export function useAfterStart(): boolean {
  const [ready, setReady] = useState(started);
  useEffect(() => {
    if (ready) return;
    if (started) {
      setReady(true);
      return;
    }
    const wake = () => startTransition(() => setReady(true));
    waiting.add(wake);
    if (!wakeScheduled) {
      wakeScheduled = true;
      setTimeout(wakeAll, 0);
    }
    return () => {
      waiting.delete(wake);
    };
  }, [ready]);
  return ready;
}

/** For tests: back to before the first render. */
export function resetAfterStart(): void {
  started = false;
  wakeScheduled = false;
  waiting.clear();
}
