import { useMemo } from "react";
import { useI18n } from "../../i18n/useI18n";
import { useIndexStore } from "../../stores/indexStore";
import { useTabsStore } from "../../stores/tabsStore";

/** How many notes link where, and the notes most linked to. */
export function useLinkSummary() {
  const notes = useIndexStore((s) => s.notes);
  const resolver = useIndexStore((s) => s.resolver);
  return useMemo(() => {
    const incoming = new Map<string, number>();
    let links = 0;
    for (const note of notes) {
      for (const link of note.links) {
        const target = resolver.resolve(link.target, note.rel, link.kind);
        if (!target || target === note.rel) continue;
        links++;
        incoming.set(target, (incoming.get(target) ?? 0) + 1);
      }
    }
    const hubs = [...incoming]
      .sort((a, b) => b[1] - a[1])
      .slice(0, 5)
      .map(([rel, count]) => ({ rel, count, title: notes.find((n) => n.rel === rel)?.title ?? rel }));
    return { notes: notes.length, links, hubs };
  }, [notes, resolver]);
}

export function GraphWidget() {
  const { t } = useI18n();
  const summary = useLinkSummary();
  if (summary.links === 0) return <p className="qm-widget-pad qm-widget-quiet">{t("home.widgets.vaultGraphEmpty")}</p>;
  return (
    <div className="qm-widget-pad">
      <p className="qm-muted">{t("home.widgets.graphSummary", { notes: summary.notes, links: summary.links })}</p>
      <div className="qm-tasks-group-head">{t("home.widgets.hubs")}</div>
      {summary.hubs.map((hub) => (
        <button key={hub.rel} type="button" className="qm-revisit-row" onClick={() => void useTabsStore.getState().openTab(hub.rel)}>
          <span className="qm-revisit-title">{hub.title}</span>
          <span className="qm-revisit-meta">{hub.count}</span>
        </button>
      ))}
    </div>
  );
}
