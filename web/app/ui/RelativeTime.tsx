import { formatRelativeTime, relativeTimeChangesAt } from "../i18n/translate";
import { useNow } from "./clock";

/** "5 minutes ago" and the like, drawn again only when the words change. */
export function RelativeTime({ at }: { at: number }) {
  const now = useNow((current) => relativeTimeChangesAt(at, current));
  return <>{formatRelativeTime(at, now)}</>;
}
