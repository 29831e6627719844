import { useMemo, useState } from "react";
import { useI18n } from "../../app/i18n/useI18n";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import { useNotesStore } from "../../app/stores/notesStore";
import { Button } from "../../app/ui/Button";
import { EmptyState } from "../../app/ui/EmptyState";
import { GraphCanvas } from "./GraphCanvas";
import { groupGraph, neighbourhood, subGraph } from "./graphModel";
import { openGraphNode } from "./openGraphNode";
import { SegmentedControl } from "./SegmentedControl";
import { useGraph } from "./useGraph";
import "./graph.css";

/** The open note's neighbourhood, one or two links away, pinned at the centre. */
export function LocalGraphPanel() {
  const { t } = useI18n();
  const rel = useNotesStore((s) => s.activeRel);
  const [depth, setDepth] = useState<1 | 2>(1);
  const whole = useGraph(true, false);
  // Folders follow the notes' paths alone: a save that only changes a note's details (the one
  // being typed) keeps the same id map, and the grouping of every note need not be worked out again.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const grouping = useMemo(() => groupGraph(whole, "folder"), [whole.byId]);
  const local = useMemo(() => {
    if (!rel) return null;
    const keep = [...neighbourhood(whole, rel, depth)];
    const graph = subGraph(whole, keep);
    const sorted = keep.sort((a, b) => a - b);
    return { graph, grouping: { groups: sorted.map((i) => grouping.groups[i]), legend: [] } };
  }, [whole, grouping, rel, depth]);

  if (!rel) return <EmptyState message={t("graph.local.noNote")} />;
  if (!local || local.graph.nodes.length <= 1) return <EmptyState message={t("graph.local.lonely")} description={t("graph.local.lonelyHint")} />;
  return (
    <div className="qm-graph-local">
      <div className="qm-graph-bar">
        <SegmentedControl
          name={t("graph.local.linksAway")}
          value={depth}
          onChange={setDepth}
          options={[
            { id: 1, label: t("graph.local.oneLink"), title: t("graph.local.oneLinkTip") },
            { id: 2, label: t("graph.local.twoLinks"), title: t("graph.local.twoLinksTip") },
          ]}
        />
        <Button size="sm" variant="ghost" title={t("graph.openFullTip")} onClick={() => useInterfaceStore.getState().setGraphOpen(true)}>
          {t("graph.fullGraph")}
        </Button>
      </div>
      <GraphCanvas
        graph={local.graph}
        grouping={local.grouping}
        currentId={rel}
        highlight={null}
        showLabels
        compact
        pinCurrent
        layoutKey="local-widget"
        label={t(depth === 1 ? "graph.local.labelOne" : "graph.local.labelTwo")}
        onOpen={(id) => openGraphNode(local.graph, id, rel)}
      />
    </div>
  );
}
