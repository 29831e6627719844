import { useMemo } from "react";
import { useToday } from "../home/widgets/useToday";
import { onThisDay } from "../../app/model/dates";
import { useIndexStore } from "../../app/stores/indexStore";
import { lookBackPicks } from "./lookBackRules";

/** True when the look-back has nothing to show today: no anniversaries and no random pick. */
export function useLookBackEmpty(): boolean {
  const notes = useIndexStore((s) => s.notes);
  const today = useToday();
  return useMemo(() => onThisDay(notes, today).length === 0 && lookBackPicks(notes, Date.now(), `${today}:0`).length === 0, [notes, today]);
}
