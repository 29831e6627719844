import { create } from "zustand";
import { editorHost } from "./host";
import { clampSpan } from "../app/ui/placement";

export interface HoverRequest {
  target: string;
  heading: string;
  fromRel: string | null;
  anchor: HTMLElement;
  y: number;
}

export interface ShownPreview {
  rel: string | null;
  name: string;
  heading: string;
  /** null when the note could not be read. */
  excerpt: string | null;
  anchor: HTMLElement;
  box: { left: number; top: number; right: number; bottom: number; width: number; height: number };
}

export const kPreviewOpenMs = 380;
export const kPreviewSwitchMs = 90;
export const kPreviewCloseMs = 140;
const kCacheNotes = 16;
const kCacheMaxChars = 300_000;

const textCache = new Map<string, { updatedMs: number; size: number; raw: string }>();

async function readThroughCache(rel: string): Promise<string | null> {
  const host = editorHost();
  const entry = host.indexEntry(rel);
  const hit = textCache.get(rel);
  if (hit && entry && hit.updatedMs === entry.updatedMs && hit.size === entry.size) {
    textCache.delete(rel);
    textCache.set(rel, hit);
    return hit.raw;
  }
  try {
    const { raw } = await host.noteRead(rel);
    if (entry && raw.length <= kCacheMaxChars) {
      textCache.delete(rel);
      textCache.set(rel, { updatedMs: entry.updatedMs, size: entry.size, raw });
      while (textCache.size > kCacheNotes) textCache.delete(textCache.keys().next().value as string);
    }
    return raw;
  } catch {
    return null;
  }
}

function nearestRect(anchor: HTMLElement, y: number): ShownPreview["box"] {
  const rects = Array.from(anchor.getClientRects()).filter((r) => r.width > 0 || r.height > 0);
  let best: DOMRect | null = null;
  let bestDist = Infinity;
  for (const r of rects) {
    const d = y < r.top ? r.top - y : y > r.bottom ? y - r.bottom : 0;
    if (d < bestDist) {
      best = r;
      bestDist = d;
    }
  }
  const r = best ?? anchor.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
}

interface PreviewState {
  shown: ShownPreview | null;
  hover(req: HoverRequest): void;
  leave(): void;
  dismiss(anchor?: HTMLElement): void;
}

let openTimer: ReturnType<typeof setTimeout> | null = null;
let closeTimer: ReturnType<typeof setTimeout> | null = null;
let requestId = 0;
let currentAnchor: HTMLElement | null = null;

function cancelTimers(): void {
  if (openTimer) clearTimeout(openTimer);
  if (closeTimer) clearTimeout(closeTimer);
  openTimer = closeTimer = null;
}

export const useHoverPreview = create<PreviewState>((set, get) => ({
  shown: null,
  hover(req) {
    cancelTimers();
    const shown = get().shown;
    if (shown && shown.anchor === req.anchor) {
      currentAnchor = req.anchor;
      return;
    }
    const id = ++requestId;
    currentAnchor = req.anchor;
    openTimer = setTimeout(() => void load(id, req), shown ? kPreviewSwitchMs : kPreviewOpenMs);
  },
  leave() {
    if (openTimer) clearTimeout(openTimer);
    openTimer = null;
    requestId++;
    currentAnchor = null;
    if (get().shown) {
      if (closeTimer) clearTimeout(closeTimer);
      closeTimer = setTimeout(() => set({ shown: null }), kPreviewCloseMs);
    }
  },
  dismiss(anchor) {
    const shown = get().shown;
    if (anchor && anchor !== currentAnchor && anchor !== shown?.anchor) return;
    cancelTimers();
    requestId++;
    currentAnchor = null;
    if (shown) set({ shown: null });
  },
}));

async function load(id: number, req: HoverRequest): Promise<void> {
  const host = editorHost();
  const rel = host.resolveLink(req.target, "wiki", req.fromRel);
  let excerpt: string | null = "";
  if (rel) {
    const raw = await readThroughCache(rel);
    excerpt = raw === null ? null : host.noteExcerpt(raw, req.heading);
  }
  if (id !== requestId || !req.anchor.isConnected) return;
  useHoverPreview.setState({
    shown: { rel, name: req.target, heading: req.heading, excerpt, anchor: req.anchor, box: nearestRect(req.anchor, req.y) },
  });
}

/** Pointer handlers for link rows outside the editor (backlinks and similar lists). */
export function hoverHandlers(target: string, fromRel: string | null) {
  return {
    onPointerEnter: (e: { currentTarget: EventTarget; clientY: number }) =>
      useHoverPreview.getState().hover({ target, heading: "", fromRel, anchor: e.currentTarget as HTMLElement, y: e.clientY }),
    onPointerLeave: () => useHoverPreview.getState().leave(),
  };
}

export interface PreviewPlacement {
  top: number;
  left: number;
  placement: "below" | "above";
}

const kGap = 6;
const kMargin = 8;

/** Where the card goes beside the link's box: below unless it only fits, or has more room, above. */
export function placePreview(
  box: ShownPreview["box"],
  card: { width: number; height: number },
  view: { width: number; height: number },
): PreviewPlacement {
  const roomBelow = view.height - box.bottom - 14;
  const roomAbove = box.top - 14;
  const below = card.height <= roomBelow || roomBelow >= roomAbove;
  const rawTop = below ? box.bottom + kGap : box.top - kGap - card.height;
  return {
    top: clampSpan(rawTop, card.height, view.height, kMargin),
    left: clampSpan(box.left, card.width, view.width, kMargin),
    placement: below ? "below" : "above",
  };
}
