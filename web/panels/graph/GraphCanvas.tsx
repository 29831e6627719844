import { forwardRef, useEffect, useImperativeHandle, useRef } from "react";
import { useNotesStore } from "../../app/stores/notesStore";
import type { Graph, Grouping } from "./graphModel";
import { GraphScene } from "./graphScene";

// The graph canvas: a container and a canvas that a `GraphScene` draws into and drives.

export interface GraphCanvasHandle {
  fit(): void;
  focusNode(id: string): void;
  zoomBy(factor: number): void;
}

export interface GraphCanvasProps {
  graph: Graph;
  grouping: Grouping;
  currentId: string | null;
  highlight: ReadonlySet<number> | null;
  showLabels: boolean;
  compact?: boolean;
  pinCurrent?: boolean;
  layoutKey: string;
  onOpen: (id: string) => void;
  onHover?: (id: string | null) => void;
  label: string;
}

export const GraphCanvas = forwardRef<GraphCanvasHandle, GraphCanvasProps>(function GraphCanvas(props, ref) {
  const boxRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const sceneRef = useRef<GraphScene | null>(null);
  const root = useNotesStore((s) => s.vault?.root ?? "");
  const handlers = useRef({ onOpen: props.onOpen, onHover: props.onHover });
  handlers.current = { onOpen: props.onOpen, onHover: props.onHover };

  useEffect(() => {
    const scene = new GraphScene(canvasRef.current!, boxRef.current!);
    sceneRef.current = scene;
    return () => {
      scene.dispose();
      sceneRef.current = null;
    };
  }, []);

  const { graph, grouping, currentId, highlight, showLabels, compact = false, pinCurrent = false, layoutKey } = props;
  useEffect(() => {
    sceneRef.current?.update({
      graph,
      grouping,
      currentId,
      highlight,
      showLabels,
      compact,
      pinCurrent,
      layoutKey,
      root,
      onOpen: (id) => handlers.current.onOpen(id),
      onHover: (id) => handlers.current.onHover?.(id),
    });
  }, [graph, grouping, currentId, highlight, showLabels, compact, pinCurrent, layoutKey, root]);

  useImperativeHandle(
    ref,
    () => ({
      fit: () => sceneRef.current?.fit(),
      focusNode: (id) => sceneRef.current?.focusNode(id),
      zoomBy: (factor) => sceneRef.current?.zoomBy(factor),
    }),
    [],
  );

  return (
    <div ref={boxRef} className={`qm-graph-canvas${compact ? " qm-graph-canvas--compact" : ""}`}>
      <canvas ref={canvasRef} role="img" aria-label={props.label} tabIndex={0} />
    </div>
  );
});
