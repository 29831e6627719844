import { useCallback } from "react";
import { splitFrontmatter } from "../../editor/frontmatter";
import { useIndexStore } from "../stores/indexStore";
import { useNotesStore } from "../stores/notesStore";
import { noteIcon } from "./sigils";

/**
 * A note's icon wherever it is listed: the open note's front matter as it is being edited, else
 * the cached text's, else the index's.
 */
export function useNoteIconOf() {
  const activeRel = useNotesStore((s) => s.activeRel);
  const activeData = useNotesStore((s) => s.activeData);
  const cache = useNotesStore((s) => s.notesCache);
  const notesMap = useIndexStore((s) => s.notesMap);
  return useCallback(
    (rel: string): string | null => {
      if (rel === activeRel) return noteIcon(activeData);
      const text = cache.get(rel);
      if (text !== undefined) return noteIcon(splitFrontmatter(text).data);
      return notesMap.get(rel)?.icon ?? null;
    },
    [activeRel, activeData, cache, notesMap],
  );
}
