import { localDateKey, nextLocalDay } from "../../../app/model/dates";
import { useNow } from "../../../app/ui/clock";

/** Today's date key, renewed at local midnight so views roll over to the new day. */
export function useToday(): string {
  return localDateKey(new Date(useNow(nextLocalDay)));
}
