import { useMemo } from "react";
import { useI18n } from "../../app/i18n/useI18n";
import { useIndexStore } from "../../app/stores/indexStore";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import { Button } from "../../app/ui/Button";
import { GraphCanvas } from "./GraphCanvas";
import { bestConnected, groupGraph } from "./graphModel";
import { openGraphNode } from "./openGraphNode";
import { useGraph } from "./useGraph";
import "./graph.css";

const mostShown = 400;

/** Whether any note of the index has a link: the widget counts as empty until one does. */
export function useHasLinks(): boolean {
  return useIndexStore((s) => s.notes.some((n) => n.links.length > 0));
}

/** The linked notes of the vault as a small map, at most the 400 best connected. */
export function VaultGraphWidget({ placement }: { placement: string }) {
  const { t } = useI18n();
  const linked = useGraph(false, false);
  const graph = useMemo(() => bestConnected(linked, mostShown), [linked]);
  const grouping = useMemo(() => groupGraph(graph, "folder"), [graph]);
  if (graph.nodes.length < 2) return <p className="qm-widget-pad qm-widget-quiet">{t("graph.widget.few")}</p>;
  return (
    <div className={`qm-graph-widget${placement === "home" ? " qm-graph-widget--home" : ""}`}>
      <GraphCanvas
        graph={graph}
        grouping={grouping}
        currentId={null}
        highlight={null}
        showLabels
        compact
        layoutKey={`vault-widget-${placement}`}
        label={t("graph.widget.label")}
        onOpen={(id) => openGraphNode(graph, id, null)}
      />
      <div className="qm-graph-bar">
        <span className="qm-muted">{t("graph.widget.count", { count: linked.nodes.length })}</span>
        <Button size="sm" variant="ghost" title={t("graph.openFullTip")} onClick={() => useInterfaceStore.getState().setGraphOpen(true)}>
          {t("graph.widget.open")}
        </Button>
      </div>
    </div>
  );
}
