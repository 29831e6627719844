import { useEffect, useRef, useState, type ReactNode } from "react";
import { useI18n } from "../../i18n/useI18n";
import { listStep, visibleCount } from "../../model/touchRules";
import { usePullToSync } from "./usePullToSync";

// The scrolling content of a tab screen (with pull to sync) and lists that grow as they scroll.

export function ScrollList({ children, pull = true }: { children: ReactNode; pull?: boolean }) {
  const { t } = useI18n();
  const sync = usePullToSync();
  return (
    <div className="m-screen" {...(pull ? sync.handlers : {})}>
      {pull && sync.shown > 0 && (
        <div className="m-pull" style={{ height: sync.shown }} role="status">
          {t(`mobile.sync.${sync.label}`)}
        </div>
      )}
      {children}
    </div>
  );
}

/** The first 36 items, 36 more whenever the sentinel after them comes into view; back to 36 when `resetKey` changes. */
export function useIncrementalList<T>(items: readonly T[], resetKey: string, step = listStep) {
  const [pages, setPages] = useState(1);
  const [key, setKey] = useState(resetKey);
  const sentinelRef = useRef<HTMLDivElement | null>(null);
  if (key !== resetKey) {
    setKey(resetKey);
    setPages(1);
  }
  const count = visibleCount(items.length, pages, step);
  const hasMore = count < items.length;
  useEffect(() => {
    const node = sentinelRef.current;
    if (!node || !hasMore || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) setPages((p) => p + 1);
    });
    observer.observe(node);
    return () => observer.disconnect();
  }, [hasMore, count]);
  return {
    visible: items.slice(0, count),
    hasMore,
    sentinel: hasMore ? <div ref={sentinelRef} className="m-sentinel" aria-hidden /> : null,
  };
}
