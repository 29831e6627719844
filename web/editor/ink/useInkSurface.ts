import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { isHexColor, type InkPoint } from "./inkDocument";
import { installInkDragGuard } from "./dragGuard";
import { inkStrokePath, kHighlighterOpacity } from "./inkGeometry";

// Pointer input on a drawing surface, shared by the inline block and the handwriting page:
// strokes with a live preview, the eraser, palm rejection and pen hover.

export type InkToolChoice = "pen" | "highlighter" | "eraser";

export interface InkSurfaceOptions {
  width: number;
  height: number;
  editable: boolean;
  tool: InkToolChoice;
  color: string;
  size: number;
  /** Whole drawing units (the handwriting page). */
  round?: boolean;
  /** Show a stroke's first point at once. */
  previewFirstPoint?: boolean;
  /** Keep erasing while the pointer is dragged. */
  eraseWhileDragging?: boolean;
  onStroke(points: InkPoint[]): void;
  onErase(at: InkPoint): void;
  onPoint?(point: InkPoint): void;
  onActiveChange?(active: boolean): void;
}

export function surfaceColor(surface: Element | null, color: string): string {
  if (isHexColor(color)) return color;
  const value = surface ? getComputedStyle(surface).getPropertyValue(`--ink-${color}`).trim() : "";
  return value || "#1b1a17";
}

export function useInkSurface(options: InkSurfaceOptions) {
  const surfaceRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const opts = useRef(options);
  opts.current = options;
  const points = useRef<InkPoint[] | null>(null);
  const erasing = useRef(false);
  const penSeen = useRef(false);
  const [penHover, setPenHover] = useState(false);

  useEffect(() => {
    installInkDragGuard();
    return () => {
      // A view that goes away mid-stroke must not leave the page marked as drawing.
      if (points.current || erasing.current) opts.current.onActiveChange?.(false);
    };
  }, []);

  const setActive = useCallback((active: boolean) => opts.current.onActiveChange?.(active), []);

  const pointAt = useCallback((event: ReactPointerEvent): InkPoint => {
    const { width, height, round } = opts.current;
    const rect = surfaceRef.current?.getBoundingClientRect();
    const rw = rect?.width || width;
    const rh = rect?.height || height;
    let x = (event.clientX - (rect?.left ?? 0)) * (width / rw);
    let y = (event.clientY - (rect?.top ?? 0)) * (height / rh);
    if (round) {
      x = Math.round(x);
      y = Math.round(y);
    }
    return { x, y, pressure: event.pressure > 0 ? event.pressure : 0.5 };
  }, []);

  const drawPreview = useCallback(() => {
    const canvas = canvasRef.current;
    let ctx: CanvasRenderingContext2D | null = null;
    try {
      ctx = canvas?.getContext("2d") ?? null;
    } catch {
      ctx = null;
    }
    if (!canvas || !ctx) return;
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    const pts = points.current;
    if (!pts?.length || typeof Path2D === "undefined") return;
    const { tool, size, color } = opts.current;
    const kind = tool === "highlighter" ? "highlighter" : "pen";
    ctx.globalAlpha = kind === "highlighter" ? kHighlighterOpacity : 1;
    ctx.fillStyle = surfaceColor(surfaceRef.current, color);
    ctx.fill(new Path2D(inkStrokePath(pts, kind, size)));
  }, []);

  const end = useCallback(() => {
    const pts = points.current;
    const wasErasing = erasing.current;
    points.current = null;
    erasing.current = false;
    if (!pts && !wasErasing) return;
    drawPreview();
    setActive(false);
    if (pts && pts.length >= 2) opts.current.onStroke(pts);
  }, [drawPreview, setActive]);

  const onPointerDown = useCallback(
    (event: ReactPointerEvent<HTMLElement>) => {
      const o = opts.current;
      if (!o.editable || points.current || erasing.current) return;
      if (event.pointerType === "pen") penSeen.current = true;
      if (event.pointerType === "touch" && penSeen.current) return;
      if (event.pointerType === "mouse" && event.button !== 0) return;
      event.preventDefault();
      const point = pointAt(event);
      if (o.tool === "eraser") {
        o.onErase(point);
        if (o.eraseWhileDragging) {
          erasing.current = true;
          setActive(true);
          event.currentTarget.setPointerCapture?.(event.pointerId);
        }
        return;
      }
      points.current = [point];
      setActive(true);
      event.currentTarget.setPointerCapture?.(event.pointerId);
      if (o.previewFirstPoint) drawPreview();
    },
    [drawPreview, pointAt, setActive],
  );

  const onPointerMove = useCallback(
    (event: ReactPointerEvent<HTMLElement>) => {
      if (event.pointerType === "pen") setPenHover(true);
      if (event.buttons === 0) return;
      const point = pointAt(event);
      if (erasing.current) {
        opts.current.onErase(point);
        return;
      }
      if (!points.current) return;
      points.current.push(point);
      opts.current.onPoint?.(point);
      drawPreview();
    },
    [drawPreview, pointAt],
  );

  const onPointerLeave = useCallback((event: ReactPointerEvent<HTMLElement>) => {
    if (event.pointerType === "pen") setPenHover(false);
  }, []);

  return {
    surfaceRef,
    canvasRef,
    penHover,
    handlers: {
      onPointerDown,
      onPointerMove,
      onPointerUp: end,
      onPointerCancel: end,
      onLostPointerCapture: end,
      onPointerLeave,
    },
  };
}

/** A view's tool choice, which starts at the pen in theme ink and size 3. */
export function useInkTools() {
  const [tool, onTool] = useState<InkToolChoice>("pen");
  const [color, onColor] = useState("ink");
  const [size, onSize] = useState(3);
  return { tool, onTool, color, onColor, size, onSize };
}
