import { useEffect, useRef, useState } from "react";

export const pageSize = 36;

/** The first page of a long list, growing by a page whenever its sentinel comes near the view. */
export function usePaging<T>(items: readonly T[], resetKey: unknown, page = pageSize) {
  const [count, setCount] = useState(page);
  const [lastKey, setLastKey] = useState(resetKey);
  const sentinel = useRef<HTMLElement | null>(null);
  if (lastKey !== resetKey) {
    setLastKey(resetKey);
    setCount(page);
  }
  const hasMore = count < items.length;

  useEffect(() => {
    const el = sentinel.current;
    if (!hasMore || !el || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setCount((c) => Math.min(items.length, c + page));
      },
      { rootMargin: "600px" },
    );
    observer.observe(el);
    return () => observer.disconnect();
  }, [hasMore, items.length, page, count]);

  return { visible: items.slice(0, count), hasMore, sentinel };
}
