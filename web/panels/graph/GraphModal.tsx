import { IconArrowUpRight, IconFocus2, IconMinus, IconPlus, IconSearch, IconX } from "@tabler/icons-react";
import { useMemo, useRef, useState } from "react";
import { useI18n } from "../../app/i18n/useI18n";
import { useNotesStore } from "../../app/stores/notesStore";
import { IconButton } from "../../app/ui/Button";
import { EmptyState } from "../../app/ui/EmptyState";
import { Modal } from "../../app/ui/Modal";
import { GraphCanvas, type GraphCanvasHandle } from "./GraphCanvas";
import { graphStats, groupGraph, neighbourhood, searchGraph, subGraph, type Graph, type GraphNode } from "./graphModel";
import { readGraphPrefs, writeGraphPrefs, type GraphPrefs } from "./graphPrefs";
import { graphColours } from "./colours";
import { groupColourOf, legendRows } from "./legend";
import { openGraphNode } from "./openGraphNode";
import { SegmentedControl } from "./SegmentedControl";
import { useGraph } from "./useGraph";
import "./graph.css";

// The full graph: the vault or the open note's surroundings, searchable, coloured by folder or
// tag, with the most connected notes beside it.

const localCap = 300;

export default function GraphModal({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  if (!isOpen) return null;
  return <GraphDialog onClose={onClose} />;
}

function Toggle({ label, title, on, onChange }: { label: string; title?: string; on: boolean; onChange: (on: boolean) => void }) {
  return (
    <button type="button" className={`qm-graph-toggle${on ? " is-on" : ""}`} aria-pressed={on} title={title} onClick={() => onChange(!on)}>
      {label}
    </button>
  );
}

function NodeDetails({ node }: { node: GraphNode }) {
  const { t, plural } = useI18n();
  if (node.ghost) {
    return (
      <>
        <p className="qm-graph-node-title">{node.title}</p>
        <p className="qm-graph-muted">{t("graph.dialog.missingNote")}</p>
      </>
    );
  }
  return (
    <>
      <p className="qm-graph-node-title">{node.title}</p>
      <p className="qm-graph-muted">
        {plural("graph.dialog.connections", node.degree)}
        {node.words > 0 && t("graph.dialog.words", { count: node.words })}
      </p>
      {node.folder && <p className="qm-graph-muted">{node.folder}</p>}
      {node.tags.length > 0 && <p className="qm-graph-muted">{node.tags.map((tag) => `#${tag}`).join(" ")}</p>}
    </>
  );
}

function GraphDialog({ onClose }: { onClose: () => void }) {
  const { t, plural } = useI18n();
  const rel = useNotesStore((s) => s.activeRel);
  const [prefs, setPrefs] = useState<GraphPrefs>(readGraphPrefs);
  const [search, setSearch] = useState("");
  const [hoverId, setHoverId] = useState<string | null>(null);
  const canvas = useRef<GraphCanvasHandle>(null);
  const change = (patch: Partial<GraphPrefs>) => {
    const next = { ...prefs, ...patch };
    setPrefs(next);
    writeGraphPrefs(next);
  };

  const model = useGraph(prefs.orphans, prefs.ghosts);
  const basis = useGraph(true, false);
  const stats = useMemo(() => graphStats(basis, 10), [basis]);
  const local = prefs.scope === "local" && rel !== null;
  const shown: Graph = useMemo(() => (local ? subGraph(model, neighbourhood(model, rel!, prefs.depth, localCap)) : model), [model, local, rel, prefs.depth]);
  const grouping = useMemo(() => groupGraph(shown, prefs.colorBy, basis), [shown, prefs.colorBy, basis]);
  const highlight = useMemo(() => (search.trim() ? searchGraph(shown, search) : null), [shown, search]);
  const hovered = hoverId === null ? undefined : shown.nodes[shown.byId.get(hoverId) ?? -1];
  const colours = graphColours();

  const open = (id: string) => openGraphNode(shown, id, rel, onClose);
  const unlinked = shown.nodes.filter((n) => !n.ghost && n.degree === 0).length;
  const noteCount = shown.nodes.filter((n) => !n.ghost).length;
  const summary =
    plural("common.note", noteCount) +
    " · " +
    plural("common.link", shown.edges.length) +
    (unlinked > 0 ? t("graph.dialog.unlinkedCount", { count: unlinked }) : "") +
    (local && shown.nodes.length >= localCap ? t("graph.dialog.closestShown", { count: localCap }) : "");

  const title = (
    <span className="qm-graph-title">
      {t("graph.dialog.title")}
      <span className="qm-graph-tag">{summary}</span>
    </span>
  );

  return (
    <Modal isOpen onClose={onClose} title={title} ariaLabel={t("graph.dialog.title")} maxWidth={1180} bodyPadding={0} className="qm-graph-modal">
      {basis.nodes.length === 0 ? (
        <EmptyState message={t("graph.dialog.nothing")} description={t("graph.dialog.nothingHint")} />
      ) : (
        <div className="qm-graph-dialog">
          <div className="qm-graph-toolbar">
            <label className="qm-graph-search">
              <IconSearch size={14} aria-hidden />
              <input
                type="search"
                value={search}
                placeholder={t("graph.dialog.find")}
                aria-label={t("graph.dialog.findName")}
                onChange={(e) => setSearch(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key !== "Enter" || !highlight || highlight.size === 0) return;
                  canvas.current?.focusNode(shown.nodes[Math.min(...highlight)].id);
                }}
              />
              {search && (
                <IconButton size="sm" title={t("graph.dialog.clear")} onClick={() => setSearch("")}>
                  <IconX size={12} />
                </IconButton>
              )}
            </label>
            <SegmentedControl
              name={t("graph.dialog.scope")}
              value={prefs.scope}
              onChange={(scope) => change({ scope })}
              options={[
                { id: "vault", label: t("graph.dialog.allNotes") },
                { id: "local", label: t("graph.dialog.aroundNote"), title: t(rel ? "graph.dialog.aroundTip" : "graph.dialog.openFirst") },
              ]}
            />
            {prefs.scope === "local" && (
              <SegmentedControl
                name={t("graph.dialog.depth")}
                value={prefs.depth}
                onChange={(depth) => change({ depth })}
                options={[
                  { id: 1, label: t("graph.dialog.depth1"), title: t("graph.dialog.depth1Tip") },
                  { id: 2, label: "2" },
                  { id: 3, label: "3" },
                ]}
              />
            )}
            <SegmentedControl
              name={t("graph.dialog.colourBy")}
              value={prefs.colorBy}
              onChange={(colorBy) => change({ colorBy })}
              options={[
                { id: "folder", label: t("graph.dialog.folder") },
                { id: "tag", label: t("graph.dialog.tag") },
                { id: "none", label: t("graph.dialog.plain") },
              ]}
            />
            <Toggle label={t("graph.dialog.labels")} on={prefs.labels} onChange={(labels) => change({ labels })} />
            <Toggle label={t("graph.dialog.unlinked")} title={t("graph.dialog.unlinkedTip")} on={prefs.orphans} onChange={(orphans) => change({ orphans })} />
            <Toggle label={t("graph.dialog.missing")} title={t("graph.dialog.missingTip")} on={prefs.ghosts} onChange={(ghosts) => change({ ghosts })} />
            {highlight && (
              <span className="qm-graph-muted" aria-live="polite">
                {highlight.size === 0 ? t("graph.dialog.noMatch") : plural("graph.dialog.match", highlight.size)}
              </span>
            )}
          </div>
          <div className="qm-graph-main">
            <div className="qm-graph-stage">
              <GraphCanvas
                ref={canvas}
                graph={shown}
                grouping={grouping}
                currentId={rel}
                highlight={highlight}
                showLabels={prefs.labels}
                layoutKey={local ? "full-local" : "full"}
                label={t("graph.dialog.canvasLabel", { notes: noteCount, edges: shown.edges.length })}
                onOpen={open}
                onHover={setHoverId}
              />
              <div className="qm-graph-zoom">
                <IconButton size="sm" variant="secondary" title={t("graph.dialog.zoomIn")} onClick={() => canvas.current?.zoomBy(1.3)}>
                  <IconPlus size={14} />
                </IconButton>
                <IconButton size="sm" variant="secondary" title={t("graph.dialog.zoomOut")} onClick={() => canvas.current?.zoomBy(1 / 1.3)}>
                  <IconMinus size={14} />
                </IconButton>
                <IconButton size="sm" variant="secondary" title={t("graph.dialog.fit")} onClick={() => canvas.current?.fit()}>
                  <IconFocus2 size={14} />
                </IconButton>
              </div>
              {grouping.legend.length > 0 && (
                <ul className="qm-graph-legend" aria-label={t("graph.dialog.legend")}>
                  {legendRows(grouping.legend).map((row) => (
                    <li key={row.key}>
                      <span className="qm-graph-swatch" style={{ background: groupColourOf(row.colour, colours) }} aria-hidden />
                      {row.other === undefined ? row.label : t("graph.dialog.other", { count: row.other })}
                    </li>
                  ))}
                </ul>
              )}
              <p className="qm-graph-hint">{t("graph.dialog.hint")}</p>
            </div>
            <aside className="qm-graph-side" aria-label={t("graph.dialog.details")}>
              <h3>{hovered ? t("graph.dialog.noteHeading") : t("graph.dialog.detailsHeading")}</h3>
              {hovered ? <NodeDetails node={hovered} /> : <p className="qm-graph-muted">{t("graph.dialog.hoverHint")}</p>}
              <h3>{t("graph.dialog.mostConnected")}</h3>
              {stats.hubs.length === 0 ? (
                <p className="qm-graph-muted">{t("graph.dialog.noLinks")}</p>
              ) : (
                <ul className="qm-graph-hubs">
                  {stats.hubs.map((hub) => (
                    <li key={hub.id}>
                      <button
                        type="button"
                        className="qm-graph-hub"
                        title={t("graph.dialog.hubTip", { id: hub.id })}
                        onClick={() => canvas.current?.focusNode(hub.id)}
                        onDoubleClick={() => open(hub.id)}
                      >
                        <span className="qm-graph-hub-name">{hub.title}</span>
                        <span className="qm-graph-hub-degree">{hub.degree}</span>
                      </button>
                      <IconButton size="sm" title={t("graph.dialog.openHub", { title: hub.title })} onClick={() => open(hub.id)}>
                        <IconArrowUpRight size={12} />
                      </IconButton>
                    </li>
                  ))}
                </ul>
              )}
            </aside>
          </div>
        </div>
      )}
    </Modal>
  );
}
