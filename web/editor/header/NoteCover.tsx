import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { setFrontmatterValue } from "../frontmatter";
import { editorHost } from "../host";
import { resolveImageSource } from "../imageSource";
import { coverGrayscale, coverPosition, coverSource, draggedPosition } from "./cover";
import { pickImageFile, removeNoteCover, setNoteCover } from "./coverFiles";
import { headerHost } from "./headerHost";
import { headerText } from "./headerText";

const describe = (err: unknown) => String((err as Error)?.message ?? err);

/** Runs the cover choice: pick, store, report. */
export async function chooseCover(rel: string, setUploading: (on: boolean) => void): Promise<void> {
  const file = await pickImageFile();
  if (!file) return;
  setUploading(true);
  try {
    if ((await setNoteCover(rel, file)) !== null) editorHost().toast("info", headerText("coverUpdated"));
  } catch (err) {
    editorHost().toast("danger", headerText("coverFailed"), describe(err));
  } finally {
    setUploading(false);
  }
}

/** Removes the cover and reports it. */
export async function dropCover(rel: string): Promise<void> {
  try {
    if (await removeNoteCover(rel)) editorHost().toast("info", headerText("coverRemoved"));
  } catch (err) {
    editorHost().toast("danger", headerText("coverFailed"), describe(err));
  }
}

async function writeKey(rel: string, key: string, value: string | null): Promise<boolean> {
  const ok = await headerHost().editNote(rel, (text) => setFrontmatterValue(text, key, value));
  if (ok) headerHost().refreshIndex(50);
  return ok;
}

export function NoteCover({ rel, data, uploading, setUploading }: { rel: string; data: Record<string, unknown>; uploading: boolean; setUploading(on: boolean): void }) {
  const src = coverSource(data);
  const stored = coverPosition(data.coverY);
  const grey = coverGrayscale(data.coverGrayscale);
  const [repositioning, setRepositioning] = useState(false);
  const [draft, setDraft] = useState(stored);
  const [cropGuide, setCropGuide] = useState(false);
  const drag = useRef<{ y: number; start: number } | null>(null);

  useEffect(() => {
    setRepositioning(false);
  }, [rel]);
  useEffect(() => {
    if (!repositioning) setDraft(stored);
  }, [stored, repositioning]);

  if (!src) return null;
  const source = resolveImageSource(src, editorHost().vaultRoot(), rel, 0, editorHost().assetUrl);
  const url = source && source.kind !== "remote" ? source.url : null;
  const shown = repositioning ? draft : stored;
  const nudge = (by: number) => setDraft((p) => Math.min(100, Math.max(0, p + by)));

  const onPointerDown = (e: ReactPointerEvent) => {
    if (!repositioning) return;
    drag.current = { y: e.clientY, start: draft };
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
  };
  const onPointerMove = (e: ReactPointerEvent) => {
    if (drag.current) setDraft(draggedPosition(drag.current.start, e.clientY - drag.current.y));
  };
  const onPointerUp = () => {
    drag.current = null;
  };

  const savePosition = async () => {
    const text = String(draft);
    if (text !== String(data.coverY ?? "") && !(await writeKey(rel, "coverY", text))) return;
    setRepositioning(false);
    editorHost().toast("info", headerText("positionSaved"));
  };
  const toggleGrey = async () => {
    if (await writeKey(rel, "coverGrayscale", grey ? null : "true")) editorHost().toast("info", headerText(grey ? "colorSet" : "grayscaleSet"));
  };
  const remove = () => dropCover(rel);

  return (
    <div
      className={`qm-cover${repositioning ? " is-repositioning" : ""}`}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerUp}
    >
      {url && (
        <img
          className="qm-cover-image"
          src={url}
          alt=""
          draggable={false}
          style={{ objectPosition: `50% ${shown}%`, filter: grey ? "grayscale(1)" : undefined }}
        />
      )}
      {(repositioning || cropGuide) && (
        <div className="qm-cover-crop" aria-hidden="true">
          <div className="qm-cover-crop-band" />
          <div className="qm-cover-crop-frame">
            <span>{headerText("cropArea")}</span>
            {repositioning && <span>{headerText("cropPosition", { percent: draft })}</span>}
          </div>
          <div className="qm-cover-crop-band" />
        </div>
      )}
      {repositioning ? (
        <div className="qm-cover-bar is-open" onPointerDown={(e) => e.stopPropagation()}>
          <span>{headerText("dragHint")}</span>
          <button type="button" title={headerText("shiftUp")} aria-label={headerText("shiftUp")} onClick={() => nudge(-5)}>▲</button>
          <button type="button" title={headerText("shiftDown")} aria-label={headerText("shiftDown")} onClick={() => nudge(5)}>▼</button>
          <button type="button" onClick={() => setDraft(0)}>{headerText("top")}</button>
          <button type="button" onClick={() => setDraft(50)}>{headerText("center")}</button>
          <button type="button" onClick={() => setDraft(100)}>{headerText("bottom")}</button>
          <span className="qm-cover-value">{draft}%</span>
          <button type="button" className="is-primary" onClick={() => void savePosition()}>{headerText("save")}</button>
          <button type="button" onClick={() => setRepositioning(false)}>{headerText("cancel")}</button>
        </div>
      ) : (
        <div className="qm-cover-bar">
          <button type="button" title={headerText("repositionTip")} onClick={() => setRepositioning(true)}>{headerText("reposition")}</button>
          <button type="button" aria-pressed={grey} title={headerText(grey ? "colorTip" : "grayscaleTip")} onClick={() => void toggleGrey()}>
            {headerText(grey ? "grayscaleOn" : "grayscale")}
          </button>
          <button type="button" aria-pressed={cropGuide} title={headerText("cropGuideTip")} onClick={() => setCropGuide((on) => !on)}>
            {headerText("cropGuide")}
          </button>
          <button type="button" disabled={uploading} onClick={() => void chooseCover(rel, setUploading)}>
            {headerText(uploading ? "uploading" : "changeCover")}
          </button>
          <button type="button" disabled={uploading} onClick={() => void remove()}>{headerText("remove")}</button>
        </div>
      )}
    </div>
  );
}
