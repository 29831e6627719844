import { IconArrowUpRight, IconCornerDownRight, IconRefresh } from "@tabler/icons-react";
import { useEffect, useMemo, useState } from "react";
import { openLinkTarget } from "../../editor/linkFollowing";
import { hoverHandlers } from "../../editor/hoverPreview";
import { useI18n } from "../../app/i18n/useI18n";
import { isLinkableTarget } from "../../app/model/resolver";
import { useIndexStore } from "../../app/stores/indexStore";
import { useNotesStore } from "../../app/stores/notesStore";
import { useTabsStore } from "../../app/stores/tabsStore";
import { EmptyState } from "../../app/ui/EmptyState";
import { useMentionsStore, type MentionHit } from "./mentionsStore";
import { stemOf } from "./mentionRules";
import "./links.css";

const kLoadDelayMs = 450;
const kShownAtFirst = 5;

function MentionSnippet({ hit }: { hit: MentionHit }) {
  const { snippet, matchStart, matchEnd } = hit;
  return (
    <span className="qm-mention-snippet">
      {snippet.slice(0, matchStart)}
      <mark>{snippet.slice(matchStart, matchEnd)}</mark>
      {snippet.slice(matchEnd)}
    </span>
  );
}

function Mentions({ rel, linkedFrom }: { rel: string; linkedFrom: ReadonlySet<string> }) {
  const { t } = useI18n();
  const { forRel, hits, loading, load, link } = useMentionsStore();
  const title = useIndexStore((s) => s.notesMap.get(rel)?.title) || stemOf(rel);
  const hasNotes = useIndexStore((s) => s.notes.length > 0);
  const [expanded, setExpanded] = useState(false);
  const [linking, setLinking] = useState<ReadonlySet<string>>(new Set());

  useEffect(() => {
    setExpanded(false);
    if (!hasNotes) return;
    const timer = setTimeout(() => void useMentionsStore.getState().load(rel), kLoadDelayMs);
    return () => clearTimeout(timer);
  }, [rel, title, hasNotes]);

  const shown = forRel === rel ? hits.filter((hit) => !linkedFrom.has(hit.rel)) : [];
  const visible = expanded ? shown : shown.slice(0, kShownAtFirst);
  const linkable = isLinkableTarget(title);
  const loadingOther = loading && forRel !== rel;

  const runLink = async (hit: MentionHit) => {
    setLinking((s) => new Set(s).add(hit.rel));
    try {
      await link(hit);
    } finally {
      setLinking((s) => {
        const next = new Set(s);
        next.delete(hit.rel);
        return next;
      });
    }
  };

  return (
    <section className="qm-mentions" aria-label={t("linksPanel.mentions")}>
      <div className="qm-mentions-head">
        <span className="qm-links__heading">
          {t("linksPanel.mentions")}
          {forRel === rel && !loading && shown.length > 0 && ` · ${shown.length}`}
        </span>
        <button
          type="button"
          className="qm-mentions-refresh qm-icon-btn"
          title={t("linksPanel.lookAgain")}
          aria-label={t("linksPanel.lookAgainLabel")}
          onClick={() => void load(rel, { force: true })}
        >
          <IconRefresh size={13} className={loading ? "qm-spin" : undefined} aria-hidden />
        </button>
      </div>
      {loadingOther || shown.length === 0 ? (
        <p className="qm-links__quiet">{loading ? t("linksPanel.looking") : t("linksPanel.noneYet")}</p>
      ) : (
        <>
          {visible.map((hit) => (
            <div key={hit.rel} className="qm-mention-row">
              <button type="button" className="qm-mention-open" title={t("linksPanel.mentionTooltip", { rel: hit.rel, line: hit.line })} onClick={() => void useTabsStore.getState().openTab(hit.rel)}>
                <span className="qm-mention-title">{hit.title}</span>
                {hit.count > 1 && <span className="qm-mention-count">×{hit.count}</span>}
                <MentionSnippet hit={hit} />
              </button>
              <button
                type="button"
                className="qm-mention-link"
                disabled={!linkable || linking.has(hit.rel)}
                title={linkable ? t("linksPanel.linkTooltip") : t("linksPanel.cannotLink")}
                onClick={() => void runLink(hit)}
              >
                {t("linksPanel.link")}
              </button>
            </div>
          ))}
          {shown.length > kShownAtFirst && (
            <button type="button" className="qm-mentions-more" onClick={() => setExpanded((e) => !e)}>
              {expanded ? t("linksPanel.showFewer") : t("linksPanel.showMore", { n: shown.length - kShownAtFirst })}
            </button>
          )}
        </>
      )}
    </section>
  );
}

/** The notes that link to the open note, the links it makes, and the notes that only mention it. */
export function LinksPanel() {
  const { t } = useI18n();
  const rel = useNotesStore((s) => s.activeRel);
  const resolver = useIndexStore((s) => s.resolver);
  const notesMap = useIndexStore((s) => s.notesMap);
  const backlinks = useMemo(() => (rel ? resolver.backlinks(rel) : []), [rel, resolver]);
  const outgoing = useMemo(() => {
    const links = rel ? (notesMap.get(rel)?.links ?? []) : [];
    return links.map((link, i) => ({ key: `${i}:${link.kind}:${link.target}`, link, target: resolver.resolve(link.target, rel, link.kind) }));
  }, [rel, notesMap, resolver]);
  const linkedFrom = useMemo(() => new Set(backlinks.map((b) => b.rel)), [backlinks]);

  if (rel === null) return <EmptyState message={t("linksPanel.noNote")} />;
  const mentions = <Mentions rel={rel} linkedFrom={linkedFrom} />;
  if (backlinks.length === 0 && outgoing.length === 0) {
    return (
      <div className="qm-links">
        <EmptyState message={t("linksPanel.noLinks")} description={t("linksPanel.noLinksHint")} />
        {mentions}
      </div>
    );
  }
  return (
    <div className="qm-links">
      <div className="qm-links__heading">
        {t("linksPanel.linkedFrom")} {backlinks.length}
      </div>
      {backlinks.length === 0 ? (
        <p className="qm-links__quiet">{t("linksPanel.noBacklinks")}</p>
      ) : (
        backlinks.map((b) => (
          <button key={b.rel} type="button" className="qm-links__row" {...hoverHandlers(b.rel, rel)} onClick={() => void useTabsStore.getState().openTab(b.rel)}>
            <IconCornerDownRight size={13} className="qm-links__icon" aria-hidden />
            <span className="qm-links__title">{b.title}</span>
            {b.count > 1 && <span className="qm-links__count">×{b.count}</span>}
          </button>
        ))
      )}
      <div className="qm-links__heading">
        {t("linksPanel.linksTo")} {outgoing.length}
      </div>
      {outgoing.length === 0 ? (
        <p className="qm-links__quiet">{t("linksPanel.noOutgoing")}</p>
      ) : (
        outgoing.map(({ key, link, target }) => (
          <button
            key={key}
            type="button"
            className={`qm-links__row${target ? "" : " is-missing"}`}
            title={target || link.kind !== "wiki" ? undefined : t("linksPanel.missingTooltip", { target: link.target })}
            {...hoverHandlers(target ?? link.target, rel)}
            onClick={() => void openLinkTarget(link.target, link.kind, rel)}
          >
            <IconArrowUpRight size={13} className="qm-links__icon" aria-hidden />
            <span className="qm-links__title">{target ? (notesMap.get(target)?.title ?? target) : link.target}</span>
          </button>
        ))
      )}
      {mentions}
    </div>
  );
}
