import { Plugin, PluginKey } from "@tiptap/pm/state";
import type { Node as PmNode } from "@tiptap/pm/model";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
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

export function codeHighlightPlugin(opts: { name: string; lowlight: Lowlight; defaultLanguage: string | null }): Plugin {
  const cache = new HighlightCache();
  const decorate = (node: PmNode, pos: number): Decoration[] => {
    const language = String(node.attrs.language ?? opts.defaultLanguage ?? "").trim();
    return highlightRanges(opts.lowlight, cache, language, node.textContent).map((r) =>
      Decoration.inline(pos + 1 + r.start, pos + 1 + r.end, { class: r.classes }),
    );
  };
  const all = (doc: PmNode): DecorationSet => {
    const decos: Decoration[] = [];
    doc.descendants((node, pos) => {
      if (node.type.name === opts.name) {
        decos.push(...decorate(node, pos));
        return false;
      }
      return true;
    });
    return DecorationSet.create(doc, decos);
  };
  return new Plugin<DecorationSet>({
    key: new PluginKey("qmCodeHighlight"),
    state: {
      init: (_, state) => all(state.doc),
      apply(tr, set) {
        if (!tr.docChanged) return set.map(tr.mapping, tr.doc);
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
              stale.push(...mapped.find(pos, pos + node.nodeSize));
              fresh.push(...decorate(node, pos));
            }
            return false;
          });
        }
        return stale.length || fresh.length ? mapped.remove(stale).add(tr.doc, fresh) : mapped;
      },
    },
    props: {
      decorations(state) {
        return this.getState(state);
      },
    },
  });
}
