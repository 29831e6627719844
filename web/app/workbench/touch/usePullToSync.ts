import { useRef, useState } from "react";
import { followSyncing, isSyncing, syncNow } from "../../actions/syncNow";
import { useConfigStore } from "../../stores/configStore";
import { pullLabel, pullOffset, pullSyncingPx, pullTriggerPx } from "../../model/touchRules";

// Pull down at the top of a tab screen's list to sync: the indicator follows half the finger's
// travel, and a release past 64 px runs a pass of the configured target.

export function usePullToSync() {
  const [offset, setOffset] = useState(0);
  const [running, setRunning] = useState(isSyncing);
  const start = useRef<number | null>(null);
  const hasTarget = useConfigStore((s) => s.config.sync.target !== null);

  const follow = (on: boolean) => setRunning(on);
  const handlers = {
    onTouchStart: (e: React.TouchEvent<HTMLElement>) => {
      if (!hasTarget || isSyncing() || e.currentTarget.scrollTop > 0) return;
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
        const stop = followSyncing(follow);
        void syncNow().finally(stop);
        setRunning(true);
      }
    },
  };
  const shown = running ? pullSyncingPx : offset;
  return { handlers, shown, label: pullLabel(offset, running) };
}
