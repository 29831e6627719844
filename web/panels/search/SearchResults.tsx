import { IconFileText, IconHash, IconLoader2 } from "@tabler/icons-react";
import { useEffect, useMemo, useState } from "react";
import { openNote } from "../../app/actions/openNote";
import type { SearchHit } from "../../app/core/records";
import { useI18n } from "../../app/i18n/useI18n";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import { EmptyState } from "../../app/ui/EmptyState";
import { Highlighted } from "./Highlighted";
import { cleanSnippet, groupHits, highlightTerms, jumpFor, summarise } from "./searchRules";
import { useSearchRun } from "./useSearchRun";

const onActivate = (run: () => void) => ({
  onClick: run,
  onKeyDown: (e: React.KeyboardEvent) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      run();
    }
  },
});

// An answer first shows the groups that fill the panel; the rest follow once that frame is drawn,
// so a full answer never holds the first frame back.
const kFirstGroups = 12;

function useShownCount(results: readonly SearchHit[], total: number): number {
  const [shown, setShown] = useState({ of: results, count: kFirstGroups });
  const current = shown.of === results ? shown : { of: results, count: kFirstGroups };
  if (current !== shown) setShown(current);
  useEffect(() => {
    if (current.count >= total) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setShown((s) => (s.of === results ? { of: results, count: total } : s)));
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [current.count, results, total]);
  return current.count;
}

async function openHit(hit: SearchHit): Promise<void> {
  const opened = await openNote(hit.rel);
  const jump = jumpFor(hit);
  if (opened && jump) useInterfaceStore.getState().setPendingJump(jump);
}

/** The vault search's hits for the sidebar's search text, by note, with the searched words marked. */
export function SearchResults({ query }: { query: string }) {
  const { t } = useI18n();
  const { results, loading, failed } = useSearchRun(query);
  const groups = useMemo(() => groupHits(results), [results]);
  const terms = useMemo(() => highlightTerms(query), [query]);
  const summary = summarise(results, groups);
  const shownGroups = useShownCount(results, groups.length);

  return (
    <div className="qm-search-results" aria-label={t("search.resultsLabel")} aria-busy={loading}>
      <div className="qm-search-head">
        <span className="qm-search-head__label">{t("search.resultsLabel")}</span>
        {loading ? (
          <IconLoader2 size={13} className="qm-spin" aria-label={t("search.searching")} />
        ) : (
          <span className="qm-search-summary">
            {t(summary.key, { notes: summary.notes, matches: summary.matches })}
            {summary.capped && t("search.firstLimit")}
          </span>
        )}
      </div>
      {failed && !loading && <EmptyState message={t("search.failed")} />}
      {!failed && results.length === 0 && !loading && <EmptyState message={t("search.noMatch", { query })} description={t("search.noMatchHint")} />}
      {groups.slice(0, shownGroups).map((group) => (
        <div key={group.rel} className="qm-search-group">
          <div role="button" tabIndex={0} className="qm-search-hit qm-search-hit--note" {...onActivate(() => void openNote(group.rel))}>
            <IconFileText size={14} className="qm-search-hit__icon" aria-hidden />
            <span className="qm-search-hit__name">
              <Highlighted text={group.name} terms={terms} />
            </span>
            {group.folder && <span className="qm-search-hit__folder">{group.folder}</span>}
          </div>
          {group.hits
            .filter((hit) => hit.kind !== "title")
            .map((hit, i) => (
              <div
                key={`${hit.line}:${i}`}
                role="button"
                tabIndex={0}
                className="qm-search-line"
                title={t("search.lineTooltip", { line: hit.line })}
                {...onActivate(() => void openHit(hit))}
              >
                {hit.kind === "heading" && <IconHash size={12} className="qm-search-line__icon" aria-hidden />}
                <span className="qm-search-line__text">
                  <Highlighted text={cleanSnippet(hit.snippet)} terms={terms} />
                </span>
              </div>
            ))}
        </div>
      ))}
      {summary.capped && !loading && shownGroups >= groups.length && <p className="qm-search-more">{t("search.moreHint")}</p>}
    </div>
  );
}
