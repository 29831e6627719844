import { useEffect, useRef } from "react";
import { formatRelativeTime, relativeTimeChangesAt } from "../i18n/translate";
import { wakeAt } from "./clock";

/**
 * "5 minutes ago" and the like. When only the time moves on, the label writes its new words
 * straight into its own text node on the shared clock's wake-up, so a window at rest runs no
 * render for it; a render for any other reason draws the words of that moment.
 */
export function RelativeTime({ at }: { at: number }) {
  const ref = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    let cancel: (() => void) | undefined;
    const follow = (now: number) => {
      const next = relativeTimeChangesAt(at, now);
      cancel = Number.isFinite(next)
        ? wakeAt(next, () => {
            const current = Date.now();
            const words = formatRelativeTime(at, current);
            const text = ref.current?.firstChild;
            if (text instanceof Text && text.data !== words) text.data = words;
            follow(current);
          })
        : undefined;
    };
    follow(Date.now());
    return () => cancel?.();
  }, [at]);
  return <span ref={ref}>{formatRelativeTime(at)}</span>;
}
