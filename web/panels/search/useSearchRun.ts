import { useEffect, useState } from "react";
import { commands } from "../../app/core/commands";
import type { SearchHit } from "../../app/core/records";
import { useIndexStore } from "../../app/stores/indexStore";
import { kSearchDebounceMs, kSearchLimit } from "./searchRules";

export interface SearchRun {
  results: SearchHit[];
  loading: boolean;
  failed: boolean;
}

/**
 * Runs the vault search for `query` one pause after the last change of the text or of the index;
 * an answer to an older run is dropped rather than cancelled.
 */
export function useSearchRun(query: string): SearchRun {
  const loadedAt = useIndexStore((s) => s.loadedAt);
  const [run, setRun] = useState<SearchRun>({ results: [], loading: false, failed: false });

  useEffect(() => {
    if (query.trim() === "") {
      setRun({ results: [], loading: false, failed: false });
      return;
    }
    let stale = false;
    setRun((prev) => ({ results: prev.results, loading: true, failed: false }));
    const timer = setTimeout(() => {
      commands.searchVault(query, kSearchLimit).then(
        (results) => {
          if (!stale) setRun({ results, loading: false, failed: false });
        },
        (error: unknown) => {
          if (stale) return;
          console.error("Search error:", error);
          setRun({ results: [], loading: false, failed: true });
        },
      );
    }, kSearchDebounceMs);
    return () => {
      stale = true;
      clearTimeout(timer);
    };
  }, [query, loadedAt]);

  return run;
}
