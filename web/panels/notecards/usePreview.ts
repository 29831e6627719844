import { useEffect, useRef, useState } from "react";
import { commands } from "../../app/core/commands";
import { editorHost } from "../../editor/host";
import { LoadQueue, PreviewCache, previewKey, type CachedPreview } from "./previewCache";
import { previewBlocks, noteBody } from "./previewRules";

const cache = new PreviewCache();
const queue = new LoadQueue();
const inFlight = new Map<string, Promise<CachedPreview>>();
const nearMargin = "200px";

function plainExcerpt(raw: string, maxChars: number): string {
  const text = editorHost().noteExcerpt(raw, "").replace(/\s+/g, " ").trim();
  if (text.length <= maxChars) return text;
  const cut = text.slice(0, maxChars);
  const space = cut.lastIndexOf(" ");
  return `${(space > 0.6 * maxChars ? cut.slice(0, space) : cut).trimEnd()}…`;
}

function load(key: string, rel: string, maxChars: number, title: string): Promise<CachedPreview> {
  const running = inFlight.get(key);
  if (running) return running;
  const job = queue
    .run(() => commands.noteRead(rel))
    .then(
      (read) => ({ blocks: previewBlocks(read.raw, { maxChars, title }), excerpt: noteBody(read.raw) === "" ? "" : plainExcerpt(read.raw, maxChars) }),
      () => ({ blocks: [], excerpt: "" }),
    )
    .then((preview) => {
      cache.set(key, preview);
      inFlight.delete(key);
      return preview;
    });
  inFlight.set(key, job);
  return job;
}

/**
 * The preview of a note version, read once its element comes near the view. A read that
 * outlives its card still lands in the cache, so scrolling back costs nothing.
 */
export function usePreview(rel: string, updatedMs: number, maxChars = 140, title = "") {
  const key = previewKey(rel, updatedMs, maxChars, title);
  const ref = useRef<HTMLElement | null>(null);
  const [shown, setShown] = useState<{ key: string; preview: CachedPreview } | null>(() => {
    const hit = cache.get(key);
    return hit ? { key, preview: hit } : null;
  });

  useEffect(() => {
    const hit = cache.get(key);
    if (hit) {
      setShown({ key, preview: hit });
      return;
    }
    let live = true;
    const start = () => void load(key, rel, maxChars, title).then((preview) => live && setShown({ key, preview }));
    const el = ref.current;
    if (!el || typeof IntersectionObserver === "undefined") {
      start();
      return () => {
        live = false;
      };
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (!entries.some((e) => e.isIntersecting)) return;
        observer.disconnect();
        start();
      },
      { rootMargin: nearMargin },
    );
    observer.observe(el);
    return () => {
      live = false;
      observer.disconnect();
    };
  }, [key, rel, maxChars, title]);

  const current = shown?.key === key ? shown.preview : null;
  return { ref, blocks: current?.blocks ?? [], excerpt: current?.excerpt ?? "", loaded: current !== null };
}
