import { useEffect, useState } from "react";
import { localDateKey } from "../../../app/model/dates";

/** Today's date key, checked again every 30 seconds so views roll over at midnight. */
export function useToday(): string {
  const [today, setToday] = useState(() => localDateKey());
  useEffect(() => {
    const timer = setInterval(() => setToday(localDateKey()), 30_000);
    return () => clearInterval(timer);
  }, []);
  return today;
}
