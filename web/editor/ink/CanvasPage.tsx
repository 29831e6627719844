import { IconTypography } from "@tabler/icons-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { setFrontmatterValue } from "../frontmatter";
import { encodeInkPoints, parseInkDocument, serializeInkDocument, type InkDocument, type InkPoint, type InkTool } from "./inkDocument";
import { eraseStrokes, growCanvasPage, joinCanvasNote, splitCanvasNote } from "./inkGeometry";
import { currentDocument, startHistory, type InkHistory } from "./inkHistory";
import { useInkHistory } from "./useInkHistory";
import { inkHost } from "./inkHost";
import { inkText } from "./inkStrings";
import { InkSurface } from "./InkSurface";
import { InkToolbar } from "./InkToolbar";
import { exportDrawing } from "./exportDrawing";
import { useInkSurface, useInkTools } from "./useInkSurface";

export const kPageStyles = ["plain", "ruled", "grid", "dots", "paper"] as const;
const styleLabels = { plain: "stylePlain", ruled: "styleRuled", grid: "styleGrid", dots: "styleDots", paper: "stylePaper" } as const;

const normaliseStyle = (value: unknown): string | null => {
  const v = typeof value === "string" ? value.trim().toLowerCase() : "";
  return (kPageStyles as readonly string[]).includes(v) ? v : null;
};

/** A note's page style: its own `page` value, else the configured default. */
export function notePageStyle(frontValue: unknown, configured: unknown): string {
  if (frontValue !== undefined && frontValue !== null) return normaliseStyle(frontValue) ?? "plain";
  return normaliseStyle(configured) ?? "plain";
}

/** Whether a note's front matter makes it a handwriting page. */
export const isCanvasNote = (data: Record<string, unknown> | null | undefined) => data?.layout === "canvas";

function readPage(text: string): { history: InkHistory; readOnly: boolean; json: string } {
  const parts = splitCanvasNote(text);
  return { history: startHistory(parts.document), readOnly: parseInkDocument(parts.inkJson).readOnly, json: parts.inkJson };
}

export interface CanvasPageProps {
  rel: string;
  /** The note's text (LF line ends). */
  text: string;
  /** The front matter's `page` value. */
  page: unknown;
  onText(): void;
}

/** A whole note as a drawing page; each change edits the note's first ink fence. */
export function CanvasPage(props: CanvasPageProps) {
  const host = inkHost();
  const settings = host.useSettings();
  const [view, setView] = useState(() => readPage(props.text));
  const remembered = useRef(view.json);
  const tools = useInkTools();
  const { tool, color, size } = tools;
  const [picking, setPicking] = useState(false);
  const styleButton = useRef<HTMLButtonElement>(null);
  const doc = currentDocument(view.history);
  const docRef = useRef(doc);
  docRef.current = doc;
  const editable = !view.readOnly;

  // An outside change of the drawing (reload, undo in the text editor) starts the view over.
  useEffect(() => {
    const next = readPage(props.text);
    if (next.json === remembered.current) return;
    remembered.current = next.json;
    setView(next);
  }, [props.text]);

  const write = useCallback(
    (next: InkDocument) => {
      if (view.readOnly) return;
      void host.editNote(props.rel, (current) => {
        const parts = splitCanvasNote(current);
        remembered.current = serializeInkDocument(next, parts.inkJson);
        return joinCanvasNote(parts.prefix, next, parts.inkJson, parts.suffix);
      });
    },
    [host, props.rel, view.readOnly],
  );

  const { commit: record, step, canUndo, canRedo } = useInkHistory(view, setView, write);
  const commit = useCallback(
    (next: InkDocument) => {
      docRef.current = next;
      record(next);
    },
    [record],
  );

  const surface = useInkSurface({
    width: doc.w,
    height: doc.h,
    editable,
    tool,
    color,
    size,
    round: true,
    previewFirstPoint: true,
    eraseWhileDragging: true,
    onStroke: (points: InkPoint[]) => {
      const d = docRef.current;
      const kind: InkTool = tool === "highlighter" ? "highlighter" : "pen";
      const drawn = { ...d, s: [...d.s, { c: color, t: kind, z: size, p: encodeInkPoints(points) }] };
      commit(growCanvasPage(drawn, points[points.length - 1].y, window.innerHeight || 800));
    },
    onErase: (at) => {
      const d = docRef.current;
      const kept = eraseStrokes(d.s, at, 4 * size, true);
      if (kept.length !== d.s.length) commit({ ...d, s: kept });
    },
    onActiveChange: (active) => document.body.classList.toggle("m-drawing-active", active),
  });

  const style = notePageStyle(props.page, settings.pageStyle);
  const Picker = host.PageStylePicker;
  const setStyle = (next: string) => {
    setPicking(false);
    void host.editNote(props.rel, (text) => setFrontmatterValue(text, "page", next));
  };

  const extra = (
    <>
      {Picker && (
        <button ref={styleButton} type="button" className="qm-ink-btn qm-ink-btn--text" title={inkText("pageStyle")} onClick={() => setPicking((p) => !p)}>
          {inkText(styleLabels[style as keyof typeof styleLabels] ?? "stylePlain")}
        </button>
      )}
      <button type="button" className="qm-ink-btn qm-ink-btn--text" title={inkText("textTip")} onClick={props.onText}>
        <IconTypography size={15} stroke={1.7} />
        <span>{inkText("text")}</span>
      </button>
    </>
  );

  return (
    <div className="qm-ink-page" aria-label={inkText("page")}>
      <InkToolbar
        className="qm-ink-pagebar"
        editable={editable}
        {...tools}
        canUndo={canUndo}
        canRedo={canRedo}
        onUndo={() => step(-1)}
        onRedo={() => step(1)}
        onClear={() => commit({ ...doc, s: [] })}
        onExport={() => exportDrawing(doc, surface.surfaceRef.current, "handwriting")}
        surfaceRef={surface.surfaceRef}
        extra={extra}
      />
      {Picker && picking && <Picker current={style} onSelect={setStyle} onClose={() => setPicking(false)} trigger={styleButton.current} />}
      <div className="qm-ink-page__scroll">
        <div className="qm-ink-page__sheet" style={{ aspectRatio: `${doc.w} / ${doc.h}` }}>
          {host.renderPageBackground?.(style, settings.fontSize || 17)}
          <InkSurface
            surface={surface}
            className={`qm-ink-surface qm-ink-surface--page qm-ink-surface--${tool}`}
            strokes={doc.s}
            width={doc.w}
            height={doc.h}
            editable={editable}
            drawWithFinger={settings.drawWithFinger}
            classHighlighter
          />
        </div>
      </div>
    </div>
  );
}
