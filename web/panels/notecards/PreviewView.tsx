import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { decodeInkPoints, parseInkDocument } from "../../editor/ink/inkDocument";
import { inkFill, inkStrokePath, strokeOpacity } from "../../editor/ink/inkGeometry";
import { editorHost } from "../../editor/host";
import { resolveImageSource } from "../../editor/imageSource";
import type { PreviewBlock, Run } from "./previewRules";

// Preview blocks drawn as React elements and text: nothing from the note becomes HTML.

function RunView({ run }: { run: Run }): ReactNode {
  switch (run.type) {
    case "bold":
      return <strong>{run.text}</strong>;
    case "italic":
      return <em>{run.text}</em>;
    case "strike":
      return <s>{run.text}</s>;
    case "code":
      return <code className="qm-preview-code">{run.text}</code>;
    case "highlight":
      return <mark className="qm-preview-highlight">{run.text}</mark>;
    case "link":
      return <span className="qm-preview-link">{run.text}</span>;
    case "wikilink":
      return <span className="qm-preview-wikilink">{run.text}</span>;
    default:
      return run.text;
  }
}

const Runs = ({ runs }: { runs: Run[] }) => (
  <>
    {runs.map((run, i) => (
      <RunView key={i} run={run} />
    ))}
  </>
);

function PreviewImage({ src, alt, rel, onLoad }: { src: string; alt: string; rel: string; onLoad: () => void }) {
  const [attempt, setAttempt] = useState(0);
  const [failed, setFailed] = useState(false);
  const host = editorHost();
  const source = resolveImageSource(src, host.vaultRoot(), rel, attempt, host.assetUrl);
  // Web images are never loaded from a preview.
  if (!source || source.kind === "remote" || failed) return null;
  return (
    <img
      className="qm-preview-img"
      src={source.url}
      alt={alt}
      loading="lazy"
      onLoad={onLoad}
      onError={() => (source.more ? setAttempt((a) => a + 1) : setFailed(true))}
    />
  );
}

function InkView({ raw }: { raw: string }) {
  const { document } = parseInkDocument(raw);
  return (
    <svg className="qm-preview-ink" viewBox={`0 0 ${document.w} ${document.h}`} role="img" aria-hidden>
      {document.s.map((stroke, i) => (
        <path key={i} d={inkStrokePath(decodeInkPoints(stroke.p), stroke.t, stroke.z)} fill={inkFill(stroke.c)} opacity={strokeOpacity(stroke)} />
      ))}
    </svg>
  );
}

function BlockView({ block, rel, onImage }: { block: PreviewBlock; rel: string; onImage: () => void }): ReactNode {
  switch (block.kind) {
    case "heading": {
      const Tag = `h${block.level}` as "h1";
      return (
        <Tag className={`qm-preview-h qm-preview-h${block.level}`}>
          <Runs runs={block.runs} />
        </Tag>
      );
    }
    case "paragraph":
      return (
        <p className="qm-preview-p">
          <Runs runs={block.runs} />
        </p>
      );
    case "item":
      return block.list === "task" ? (
        <div className="qm-preview-task" data-checked={block.checked ? "true" : "false"}>
          <span className="qm-preview-check" aria-hidden />
          <span>
            <Runs runs={block.runs} />
          </span>
        </div>
      ) : (
        <div className="qm-preview-list-item">
          <span className="qm-preview-bullet" aria-hidden />
          <span>
            <Runs runs={block.runs} />
          </span>
        </div>
      );
    case "quote":
      return (
        <blockquote className="qm-preview-quote">
          <Runs runs={block.runs} />
        </blockquote>
      );
    case "callout":
      return (
        <div className={`qm-preview-callout qm-callout-${block.callout}`}>
          {block.title && <div className="qm-preview-callout-title">{block.title}</div>}
          <Runs runs={block.runs} />
        </div>
      );
    case "image":
      return <PreviewImage src={block.src} alt={block.alt} rel={rel} onLoad={onImage} />;
    case "ink":
      return <InkView raw={block.raw} />;
    case "divider":
      return <hr className="qm-preview-hr" />;
  }
}

/** A note's preview blocks, with a fade at the bottom when they are taller than their box. */
export function PreviewView({ rel, blocks, className, emptyText, empty }: { rel: string; blocks: PreviewBlock[]; className?: string; emptyText?: string; empty?: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  const [overflows, setOverflows] = useState(false);
  const [measure, setMeasure] = useState(0);
  const remeasure = () => setMeasure((n) => n + 1);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const check = () => setOverflows(el.scrollHeight > el.clientHeight + 1);
    check();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(check);
    observer.observe(el);
    return () => observer.disconnect();
  }, [blocks, measure]);

  if (empty || blocks.length === 0) return emptyText ? <p className={`qm-preview-empty ${className ?? ""}`.trim()}>{emptyText}</p> : null;
  return (
    <div ref={box} className={["qm-prose", "qm-preview", className].filter(Boolean).join(" ")}>
      {blocks.map((block, i) => (
        <BlockView key={i} block={block} rel={rel} onImage={remeasure} />
      ))}
      {overflows && <div className="qm-preview-fade" aria-hidden />}
    </div>
  );
}
