import { useEffect, useState } from "react";
import { isNotFound } from "../../core/appError";
import { commands } from "../../core/commands";
import { useI18n } from "../../i18n/useI18n";
import { useIndexStore } from "../../stores/indexStore";
import { useTabsStore } from "../../stores/tabsStore";

// The beginning of one note shown as a Home card, read once per version of the note.

type Preview = { kind: "text"; blocks: { heading: boolean; text: string }[] } | { kind: "missing" } | { kind: "loading" };

const cache = new Map<string, Preview>();

/** Plain preview blocks of a note: front matter and code left out, headings kept apart. */
export function previewBlocks(raw: string, title: string, budget = 600): { heading: boolean; text: string }[] {
  let text = raw.replace(/^\uFEFF/, "").replace(/\r\n/g, "\n");
  text = text.replace(/^---\n[\s\S]*?\n(?:---|\.\.\.)\n/, "").replace(/```[\s\S]*?(```|$)/g, "").trimStart();
  const blocks: { heading: boolean; text: string }[] = [];
  let left = budget;
  // List items stand as blocks of their own; other lines of a paragraph run together.
  const paragraphs = text.split(/\n{2,}/).flatMap((para) => (/^\s*([-*+]|\d+[.)])\s/m.test(para) ? para.split("\n") : [para]));
  for (const raw of paragraphs) {
    const para = raw.replace(/^\s*[-*+]\s+(?!\[)/, "• ");
    if (left <= 0) break;
    const heading = /^#{1,6}\s/.test(para);
    let line = para
      .replace(/^#{1,6}\s+/, "")
      .replace(/^\s*[-*+]\s+\[[ xX]\]\s*/gm, "☐ ")
      .replace(/!\[\[[^\]]*\]\]|!\[[^\]]*\]\([^)]*\)/g, "")
      .replace(/\[\[([^\]|#]+)(?:#[^\]|]*)?(?:\|([^\]]+))?\]\]/g, (_m, target: string, alias?: string) => alias ?? target)
      .replace(/[*_~`=]{1,2}([^*_~`=]+)[*_~`=]{1,2}/g, "$1")
      .trim();
    if (!line) continue;
    if (blocks.length === 0 && heading && line.toLowerCase() === title.trim().toLowerCase()) continue;
    if (line.length > left) line = `${line.slice(0, left).trimEnd()}…`;
    left -= line.length;
    blocks.push({ heading, text: line });
  }
  return blocks;
}

export function NoteCardBody({ rel }: { rel: string }) {
  const { t } = useI18n();
  const entry = useIndexStore((s) => s.notesMap.get(rel));
  const key = `${rel}|${entry?.updatedMs ?? 0}`;
  const [preview, setPreview] = useState<Preview>(() => cache.get(key) ?? { kind: "loading" });

  useEffect(() => {
    const known = cache.get(key);
    if (known) return setPreview(known);
    let live = true;
    commands
      .noteRead(rel)
      .then((read) => ({ kind: "text", blocks: previewBlocks(read.raw, entry?.title ?? "") }) as Preview)
      .catch((error: unknown) => (isNotFound(error) ? { kind: "missing" } : { kind: "text", blocks: [] }) as Preview)
      .then((next) => {
        cache.set(key, next);
        if (cache.size > 500) cache.delete(cache.keys().next().value as string);
        if (live) setPreview(next);
      });
    return () => {
      live = false;
    };
  }, [key, rel, entry?.title]);

  const open = () => void useTabsStore.getState().openTab(rel);
  if (preview.kind === "loading") return <div className="qm-widget-pad qm-preview" aria-busy="true" />;
  if (preview.kind === "missing") return <p className="qm-widget-pad qm-widget-quiet">{t("home.widgets.noteMissing")}</p>;
  return (
    <div className="qm-widget-pad qm-prose qm-preview" onDoubleClick={open}>
      {preview.blocks.length === 0 ? (
        <p className="qm-preview-empty">{t("home.widgets.noteEmpty")}</p>
      ) : (
        preview.blocks.map((b, i) => (b.heading ? <h4 key={i} className="qm-preview-h">{b.text}</h4> : <p key={i} className="qm-preview-p">{b.text}</p>))
      )}
    </div>
  );
}
