import { Plugin, PluginKey } from "@tiptap/pm/state";
import type { Node as PmNode } from "@tiptap/pm/model";
import { Decoration, DecorationSet, type EditorView } from "@tiptap/pm/view";
import type { createLowlight } from "lowlight";

type Lowlight = ReturnType<typeof createLowlight>;
interface Range {
  start: number;
  end: number;
  classes: string;
}

const kAutoDetectMax = 2000;
const kCacheSize = 300;

/** Highlight results by language and code; least recently used entries leave first. */
export class HighlightCache {
  private entries = new Map<string, Range[]>();
  get(key: string): Range[] | undefined {
    const hit = this.entries.get(key);
    if (hit) {
      this.entries.delete(key);
      this.entries.set(key, hit);
    }
    return hit;
  }
  set(key: string, value: Range[]): void {
    if (!this.entries.has(key) && this.entries.size >= kCacheSize) this.entries.delete(this.entries.keys().next().value as string);
    this.entries.delete(key);
    this.entries.set(key, value);
  }
  has(key: string): boolean {
    return this.entries.has(key);
  }
}

type HastNode = { type: string; value?: string; children?: HastNode[]; properties?: { className?: string[] } };

function flatten(nodes: HastNode[], classes: string[], out: Range[], offset: { at: number }): void {
  for (const n of nodes) {
    if (n.type === "text") {
      const len = (n.value ?? "").length;
      if (classes.length && len) out.push({ start: offset.at, end: offset.at + len, classes: classes.join(" ") });
      offset.at += len;
    } else if (n.children) {
      flatten(n.children, n.type === "element" ? [...classes, ...(n.properties?.className ?? [])] : classes, out, offset);
    }
  }
}

export function highlightRanges(lowlight: Lowlight, cache: HighlightCache, language: string, code: string): Range[] {
  const key = `${language}\u0000${code}`;
  const hit = cache.get(key);
  if (hit) return hit;
  let ranges: Range[] = [];
  try {
    let tree: { children: HastNode[] } | null = null;
    if (language && lowlight.registered(language)) tree = lowlight.highlight(language, code) as unknown as { children: HastNode[] };
    else if (code.length <= kAutoDetectMax) tree = lowlight.highlightAuto(code) as unknown as { children: HastNode[] };
    if (tree) flatten(tree.children, [], ranges, { at: 0 });
  } catch {
    ranges = [];
  }
  cache.set(key, ranges);
  return ranges;
}

/** The mark of a code block whose code is highlighted, on a node decoration that draws nothing. */
const kNear = "qmCodeNear";
/**
 * Code blocks starting before this position are highlighted wherever the view is: the note's
 * first screens, drawn before the view has been watched.
 */
export const kEagerPositions = 20_000;

export const codeHighlightKey = new PluginKey<DecorationSet>("qmCodeHighlight");

/** Whether `decorations` (a node view's own) say its code is highlighted. */
export const highlightedIn = (decorations: readonly Decoration[]): boolean => decorations.some((d) => (d.spec as Record<string, unknown>)[kNear] === true);

/** The highlight of the code blocks at `positions` (or of every one), as a transaction's meta. */
export function highlightCodeAt(view: EditorView, positions: number[] | "all"): void {
  const set = codeHighlightKey.getState(view.state);
  if (!set) return;
  const plain =
    positions === "all" ? positions : positions.filter((pos) => !set.find(pos, pos, (spec) => spec[kNear] === true).some((d) => d.from === pos));
  if (plain.length) view.dispatch(view.state.tr.setMeta(codeHighlightKey, plain).setMeta("addToHistory", false));
}

/**
 * Highlights code blocks. With `nearOnly`, only those the view has come near (told by a
 * transaction from `highlightCodeAt`) and those among the note's first positions are; the others
 * keep their plain text.
 */
export function codeHighlightPlugin(opts: { name: string; lowlight: Lowlight; defaultLanguage: string | null; nearOnly?: boolean }): Plugin {
  const cache = new HighlightCache();
  const nearOnly = opts.nearOnly ?? false;
  const decorate = (node: PmNode, pos: number): Decoration[] => {
    const language = String(node.attrs.language ?? opts.defaultLanguage ?? "").trim();
    const tokens = highlightRanges(opts.lowlight, cache, language, node.textContent).map((r) =>
      Decoration.inline(pos + 1 + r.start, pos + 1 + r.end, { class: r.classes }),
    );
    return nearOnly ? [Decoration.node(pos, pos + node.nodeSize, {}, { [kNear]: true }), ...tokens] : tokens;
  };
  const all = (doc: PmNode, to = doc.content.size, skip: (pos: number) => boolean = () => false): Decoration[] => {
    const decos: Decoration[] = [];
    doc.nodesBetween(0, Math.min(to, doc.content.size), (node, pos) => {
      if (node.type.name === opts.name) {
        if (!skip(pos)) decos.push(...decorate(node, pos));
        return false;
      }
      return !node.isTextblock;
    });
    return decos;
  };
  const within = (set: DecorationSet, pos: number, node: PmNode) => set.find(pos, pos + node.nodeSize).filter((d) => d.from >= pos && d.to <= pos + node.nodeSize);
  const isNear = (set: DecorationSet, pos: number) => set.find(pos, pos, (spec) => spec[kNear] === true).some((d) => d.from === pos);
  // Blocks the view came near: added to the set, unless already there.
  const nearing = (doc: PmNode, set: DecorationSet, positions: number[] | "all"): DecorationSet => {
    if (positions === "all") return set.add(doc, all(doc, doc.content.size, (pos) => isNear(set, pos)));
    const fresh: Decoration[] = [];
    const seen = new Set<number>();
    for (const pos of positions) {
      if (seen.has(pos) || pos < 0 || pos >= doc.content.size) continue;
      seen.add(pos);
      const node = doc.nodeAt(pos);
      if (node?.type.name === opts.name && !isNear(set, pos)) fresh.push(...decorate(node, pos));
    }
    return fresh.length ? set.add(doc, fresh) : set;
  };
  return new Plugin<DecorationSet>({
    key: codeHighlightKey,
    state: {
      init: (_, state) => DecorationSet.create(state.doc, all(state.doc, nearOnly ? kEagerPositions : state.doc.content.size)),
      apply(tr, set) {
        const near = tr.getMeta(codeHighlightKey) as number[] | "all" | undefined;
        if (!tr.docChanged) return near ? nearing(tr.doc, set, near) : set;
        const mapped = set.map(tr.mapping, tr.doc);
        const touched: [number, number][] = [];
        tr.steps.forEach((step, i) => {
          step.getMap().forEach((_oldStart, _oldEnd, newStart, newEnd) => {
            let from = newStart;
            let to = newEnd;
            for (let j = i + 1; j < tr.steps.length; j++) {
              const m = tr.steps[j].getMap();
              from = m.map(from, -1);
              to = m.map(to, 1);
            }
            touched.push([from, to]);
          });
        });
        const seen = new Set<number>();
        // Gathered and swapped in one go: a load appending thousands of code blocks would rebuild
        // the set once for each of them.
        const stale: Decoration[] = [];
        const fresh: Decoration[] = [];
        for (const [from, to] of touched) {
          tr.doc.nodesBetween(Math.max(0, from), Math.min(tr.doc.content.size, to), (node, pos) => {
            if (node.type.name !== opts.name) return true;
            if (!seen.has(pos)) {
              seen.add(pos);
              const old = within(mapped, pos, node);
              stale.push(...old);
              // A block the view came near stays highlighted through its edits.
              if (!nearOnly || pos < kEagerPositions || old.some((d) => (d.spec as Record<string, unknown>)[kNear] === true)) fresh.push(...decorate(node, pos));
            }
            return false;
          });
        }
        const next = stale.length || fresh.length ? mapped.remove(stale).add(tr.doc, fresh) : mapped;
        return near ? nearing(tr.doc, next, near) : next;
      },
    },
    props: {
      decorations(state) {
        return this.getState(state);
      },
    },
  });
}
