import { NodeViewWrapper, type NodeViewProps } from "@tiptap/react";
import { useCallback, useEffect, useRef, useState } from "react";
import { encodeInkPoints, parseInkDocument, serializeInkDocument, type InkDocument, type InkPoint, type InkTool } from "./inkDocument";
import { clampInkHeight, eraseStrokes, grownBlockHeight, kBlockEraseRadius, kLargeInkChars, simplifyStrokes } from "./inkGeometry";
import { currentDocument, startHistory, type InkHistory } from "./inkHistory";
import { useInkHistory } from "./useInkHistory";
import { inkHost } from "./inkHost";
import { inkText } from "./inkStrings";
import { InkSurface } from "./InkSurface";
import { InkToolbar } from "./InkToolbar";
import { exportDrawing } from "./exportDrawing";
import { useInkSurface, useInkTools } from "./useInkSurface";

function readRaw(raw: string): { history: InkHistory; readOnly: boolean } {
  const { document, readOnly } = parseInkDocument(raw);
  return { history: startHistory(document), readOnly };
}

/** The inline drawing: every change is written to the node's `raw` as one editor transaction. */
export function InkBlockView({ node, editor, updateAttributes }: NodeViewProps) {
  const raw = String(node.attrs.raw ?? "");
  const [view, setView] = useState(() => readRaw(raw));
  const written = useRef(raw);
  const rawRef = useRef(raw);
  rawRef.current = raw;
  const tools = useInkTools();
  const { tool, color, size } = tools;
  const settings = inkHost().useSettings();
  const doc = currentDocument(view.history);
  const [liveHeight, setLiveHeight] = useState<number | null>(null);
  const height = liveHeight ?? doc.h;
  const editable = editor.isEditable && !view.readOnly;

  // A change of `raw` that this view did not write (undo in the editor, a reload) starts over.
  useEffect(() => {
    if (raw === written.current) return;
    written.current = raw;
    setView(readRaw(raw));
    setLiveHeight(null);
  }, [raw]);

  const write = useCallback(
    (next: InkDocument) => {
      if (view.readOnly) return;
      const text = serializeInkDocument(next, rawRef.current);
      written.current = text;
      updateAttributes({ raw: text });
    },
    [updateAttributes, view.readOnly],
  );

  const dropLiveHeight = useCallback(() => setLiveHeight(null), []);
  const { commit, step, canUndo, canRedo } = useInkHistory(view, setView, write, dropLiveHeight);

  const docRef = useRef(doc);
  docRef.current = doc;
  const heightRef = useRef(height);
  heightRef.current = height;

  const surface = useInkSurface({
    width: doc.w,
    height,
    editable,
    tool,
    color,
    size,
    onStroke: (points: InkPoint[]) => {
      const d = docRef.current;
      const kind: InkTool = tool === "highlighter" ? "highlighter" : "pen";
      commit({ ...d, h: heightRef.current, s: [...d.s, { c: color, t: kind, z: size, p: encodeInkPoints(points) }] });
    },
    onErase: (at) => {
      const d = docRef.current;
      const kept = eraseStrokes(d.s, at, kBlockEraseRadius, false);
      if (kept.length !== d.s.length) commit({ ...d, h: heightRef.current, s: kept });
    },
    onPoint: (point) => {
      const grown = grownBlockHeight(heightRef.current, point.y);
      if (grown !== heightRef.current) {
        heightRef.current = grown;
        setLiveHeight(grown);
      }
    },
    onActiveChange: (active) => {
      if (inkHost().isAndroid()) document.body.classList.toggle("m-drawing-active", active);
    },
  });

  // Resizing by the handle: the pointer's travel in screen pixels, scaled to drawing units.
  const resize = useRef<{ y: number; h: number; scale: number } | null>(null);
  const onHandleDown = (event: React.PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const rect = surface.surfaceRef.current?.getBoundingClientRect();
    resize.current = { y: event.clientY, h: height, scale: doc.w / (rect?.width || doc.w) };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };
  const onHandleMove = (event: React.PointerEvent<HTMLDivElement>) => {
    const r = resize.current;
    if (!r) return;
    setLiveHeight(clampInkHeight(Math.round(r.h + (event.clientY - r.y) * r.scale)));
  };
  const onHandleUp = () => {
    if (!resize.current) return;
    resize.current = null;
    const h = heightRef.current;
    if (h !== doc.h) commit({ ...doc, h });
  };

  const large = raw.length > kLargeInkChars;
  return (
    <NodeViewWrapper className="qm-ink-block" data-type="ink-block" data-read-only={view.readOnly ? "true" : undefined}>
      <InkToolbar
        editable={editable}
        {...tools}
        canUndo={canUndo}
        canRedo={canRedo}
        onUndo={() => step(-1)}
        onRedo={() => step(1)}
        onClear={() => commit({ ...doc, h: height, s: [] })}
        onExport={() => exportDrawing({ ...doc, h: height }, surface.surfaceRef.current, "drawing")}
        surfaceRef={surface.surfaceRef}
      />
      <InkSurface
        surface={surface}
        className={`qm-ink-surface qm-ink-surface--${tool}`}
        style={{ aspectRatio: `${doc.w} / ${height}` }}
        strokes={doc.s}
        width={doc.w}
        height={height}
        editable={editable}
        drawWithFinger={settings.drawWithFinger}
      />
      {editable && (
        <div
          className="qm-ink-resize-handle"
          title={inkText("resize")}
          data-ink-ui="true"
          onPointerDown={onHandleDown}
          onPointerMove={onHandleMove}
          onPointerUp={onHandleUp}
          onPointerCancel={onHandleUp}
        />
      )}
      {large && (
        <div className="qm-ink-warning" role="status" data-ink-ui="true">
          <span>{inkText("large")}</span>
          {editable && (
            <button type="button" className="qm-ink-btn qm-ink-btn--text" onClick={() => commit({ ...doc, h: height, s: simplifyStrokes(doc.s) })}>
              {inkText("simplify")}
            </button>
          )}
        </div>
      )}
    </NodeViewWrapper>
  );
}
