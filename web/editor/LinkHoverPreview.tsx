import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { editorHost } from "./host";
import { placePreview, useHoverPreview, type PreviewPlacement } from "./hoverPreview";
import { t } from "./strings";
import "./links.css";

// The one link preview card of the window, beside the link the pointer rests on. It is drawn
// hidden first so its size is known before it is placed.

const kPreviewId = "qm-link-preview";
const kShownTags = 3;

export function LinkHoverPreview() {
  const shown = useHoverPreview((s) => s.shown);
  const cardRef = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<PreviewPlacement | null>(null);

  useLayoutEffect(() => {
    setPlace(null);
    if (!shown || !cardRef.current) return;
    const card = cardRef.current.getBoundingClientRect();
    setPlace(placePreview(shown.box, card, { width: window.innerWidth, height: window.innerHeight }));
  }, [shown]);

  useEffect(() => {
    if (!shown) return;
    const anchor = shown.anchor;
    anchor.setAttribute("aria-describedby", kPreviewId);
    // Anything the user does elsewhere ends the preview.
    const dismiss = () => useHoverPreview.getState().dismiss();
    const events = ["keydown", "mousedown", "scroll"] as const;
    for (const e of events) window.addEventListener(e, dismiss, true);
    window.addEventListener("blur", dismiss);
    return () => {
      if (anchor.getAttribute("aria-describedby") === kPreviewId) anchor.removeAttribute("aria-describedby");
      for (const e of events) window.removeEventListener(e, dismiss, true);
      window.removeEventListener("blur", dismiss);
    };
  }, [shown]);

  if (!shown) return <div id={kPreviewId} role="tooltip" className="qm-linkpreview" hidden />;

  const host = editorHost();
  const entry = shown.rel ? host.indexEntry(shown.rel) : null;
  const title = entry?.title || shown.name;
  let body: string;
  if (!shown.rel) body = t("previewUnresolved");
  else if (shown.excerpt === null) body = t("previewUnreadable");
  else if (!shown.excerpt.trim()) body = t("previewEmpty");
  else body = shown.excerpt;
  const muted = !shown.rel || !shown.excerpt?.trim();

  const style: CSSProperties = place ? { top: place.top, left: place.left } : { top: 0, left: 0, visibility: "hidden" };
  return (
    <div
      id={kPreviewId}
      role="tooltip"
      className="qm-linkpreview"
      ref={cardRef}
      style={style}
      data-placement={place?.placement}
      data-resolved={shown.rel ? "true" : "false"}
    >
      <div className="qm-linkpreview__head">
        <span className="qm-linkpreview__icon" aria-hidden>
          {host.noteIcon(entry?.icon ?? null)}
        </span>
        <span className="qm-linkpreview__title">
          {title}
          {shown.heading && <span className="qm-linkpreview__heading">{` › ${shown.heading}`}</span>}
        </span>
      </div>
      {shown.rel && <div className="qm-linkpreview__path">{shown.rel}</div>}
      <div className={muted ? "qm-linkpreview__body qm-linkpreview__body--muted" : "qm-linkpreview__body"}>{body}</div>
      {entry && (
        <div className="qm-linkpreview__foot">
          {entry.tags.slice(0, kShownTags).map((tag) => (
            <span key={tag} className="qm-linkpreview__tag">{`#${tag}`}</span>
          ))}
          {entry.tags.length > kShownTags && <span className="qm-linkpreview__tag">{`+${entry.tags.length - kShownTags}`}</span>}
          <span className="qm-linkpreview__meta">
            {entry.wordCount === 1
              ? t("oneWordEdited", { time: host.relativeTime(entry.updatedMs) })
              : t("wordsEdited", { count: entry.wordCount, time: host.relativeTime(entry.updatedMs) })}
          </span>
        </div>
      )}
    </div>
  );
}
