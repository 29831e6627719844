import { useRef, useState } from "react";
import { errorText } from "../../core/appError";
import { commands } from "../../core/commands";
import { translate } from "../../i18n/translate";
import { useConfigStore } from "../../stores/configStore";
import { addToast } from "../../stores/interfaceStore";
import { pullLabel, pullOffset, pullSyncingPx, pullTriggerPx } from "../../model/touchRules";

// Pull down at the top of a tab screen's list to sync: the indicator follows half the finger's
// travel, and a release past 64 px runs a pass of the configured target.

let syncing = false;
const listeners = new Set<(on: boolean) => void>();
function setSyncing(on: boolean) {
  syncing = on;
  listeners.forEach((l) => l(on));
}

async function syncNow(): Promise<void> {
  const target = useConfigStore.getState().config.sync.target;
  if (!target || syncing) return;
  setSyncing(true);
  try {
    await commands.syncRun(target);
  } catch (error) {
    addToast({ title: translate("mobile.sync.failed"), description: errorText(error, translate), variant: "danger" });
  } finally {
    setSyncing(false);
  }
}

export function usePullToSync() {
  const [offset, setOffset] = useState(0);
  const [running, setRunning] = useState(syncing);
  const start = useRef<number | null>(null);
  const hasTarget = useConfigStore((s) => s.config.sync.target !== null);

  const follow = (on: boolean) => setRunning(on);
  const handlers = {
    onTouchStart: (e: React.TouchEvent<HTMLElement>) => {
      if (!hasTarget || syncing || e.currentTarget.scrollTop > 0) return;
      start.current = e.touches[0].clientY;
    },
    onTouchMove: (e: React.TouchEvent<HTMLElement>) => {
      if (start.current === null) return;
      setOffset(pullOffset(e.touches[0].clientY - start.current));
    },
    onTouchEnd: () => {
      if (start.current === null) return;
      start.current = null;
      const release = offset >= pullTriggerPx;
      setOffset(0);
      if (release) {
        listeners.add(follow);
        void syncNow().finally(() => listeners.delete(follow));
        setRunning(true);
      }
    },
  };
  const shown = running ? pullSyncingPx : offset;
  return { handlers, shown, label: pullLabel(offset, running) };
}
