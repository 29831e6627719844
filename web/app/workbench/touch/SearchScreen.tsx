import { IconFileText, IconX } from "@tabler/icons-react";
import { useEffect, useRef, useState } from "react";
import { commands } from "../../core/commands";
import type { SearchHit } from "../../core/records";
import { useI18n } from "../../i18n/useI18n";
import { NoteIcon } from "../../icons/NoteIcon";
import { openNote } from "../../actions/openNote";
import { useIndexStore } from "../../stores/indexStore";
import { useInterfaceStore } from "../../stores/interfaceStore";
import { ScrollList } from "./lists";
import { Chip, EmptyState, Row, SectionHeading, TopBar, iconProps } from "./primitives";
import { groupHits, sortNotes, tagQuery } from "../../model/touchRules";

// Search: hits grouped by note as you type; with no query, tags and the notes changed last.

export const searchDelayMs = 160;
export const searchLimit = 80;

function Highlighted({ hit }: { hit: SearchHit }) {
  const s = hit.snippet;
  const start = Math.max(0, Math.min(hit.start, s.length));
  const end = Math.max(start, Math.min(hit.end, s.length));
  return (
    <>
      {s.slice(0, start)}
      <mark>{s.slice(start, end)}</mark>
      {s.slice(end)}
    </>
  );
}

export function SearchScreen() {
  const { t } = useI18n();
  const query = useInterfaceStore((s) => s.mobileSearchDraft);
  const setQuery = useInterfaceStore.getState().setMobileSearchDraft;
  const tags = useIndexStore((s) => s.tags);
  const notes = useIndexStore((s) => s.notes);
  const [hits, setHits] = useState<SearchHit[] | null>(null);
  const [failed, setFailed] = useState(false);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => field.current?.focus(), []);
  useEffect(() => {
    const q = query.trim();
    if (!q) {
      setHits(null);
      setFailed(false);
      return;
    }
    let live = true;
    const timer = setTimeout(() => {
      commands.searchVault(q, searchLimit).then(
        (found) => {
          if (!live) return;
          setHits(found);
          setFailed(false);
        },
        () => {
          if (!live) return;
          setHits([]);
          setFailed(true);
        },
      );
    }, searchDelayMs);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [query]);

  const jump = (hit: SearchHit) => {
    useInterfaceStore.getState().setPendingJump({ rel: hit.rel, line: hit.line, needle: hit.snippet.slice(hit.start, hit.end), snippet: hit.snippet });
    void openNote(hit.rel);
  };
  const entry = (rel: string) => useIndexStore.getState().notesMap.get(rel);

  return (
    <>
      <TopBar title={t("mobile.search.title")} large />
      <div className="m-search">
        <input
          ref={field}
          className="m-input"
          type="search"
          aria-label={t("mobile.search.ariaLabel")}
          placeholder={t("mobile.search.placeholder")}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        {query && (
          <button type="button" className="m-icon-btn" aria-label={t("mobile.search.clearSearch")} onClick={() => setQuery("")}>
            <IconX {...iconProps} />
          </button>
        )}
      </div>
      <ScrollList>
        {!query.trim() ? (
          <>
            {tags.length > 0 && (
              <>
                <SectionHeading muted>{t("mobile.search.tags")}</SectionHeading>
                <div className="m-chips">
                  {tags.slice(0, 12).map(({ tag }) => (
                    <Chip key={tag} onTap={() => setQuery(tagQuery(tag))}>
                      #{tag}
                    </Chip>
                  ))}
                </div>
              </>
            )}
            <SectionHeading muted>{t("mobile.search.recent")}</SectionHeading>
            {sortNotes(notes, "updated", "desc")
              .slice(0, 8)
              .map((n) => (
                <Row key={n.rel} icon={<NoteIcon value={n.icon} size={22} fallback={<IconFileText {...iconProps} />} />} title={n.title} onTap={() => void openNote(n.rel)} />
              ))}
          </>
        ) : failed ? (
          <EmptyState title={t("mobile.search.failed")} />
        ) : hits && hits.length === 0 ? (
          <EmptyState title={t("mobile.search.noNotesMatch", { query: query.trim() })} body={t("mobile.search.noNotesMatchBody")} />
        ) : (
          groupHits(hits ?? []).map((group) => (
            <section key={group.rel} className="m-hit-group">
              <Row
                icon={<NoteIcon value={entry(group.rel)?.icon} size={22} fallback={<IconFileText {...iconProps} />} />}
                title={group.name}
                subtitle={group.folder || undefined}
                onTap={() => void openNote(group.rel)}
              />
              {group.hits.map((hit) => (
                <button key={`${hit.line}:${hit.start}`} type="button" className="m-hit" onClick={() => jump(hit)}>
                  <Highlighted hit={hit} />
                </button>
              ))}
            </section>
          ))
        )}
      </ScrollList>
    </>
  );
}
