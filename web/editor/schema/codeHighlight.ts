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

// The mark a long note's held blocks carry (see holdBack.ts): they are the last top-level blocks,
// hidden until the view nears them. Their code is highlighted only once they are drawn, so that
// the thousands of token elements of a long note's far code blocks are not on the page.
const kHeldMark = "data-qm-held-block";

interface HighlightState {
  set: DecorationSet;
  /** How many of the last top-level blocks are held, and so not highlighted. */
  held: number;
}

const highlightKey = new PluginKey<HighlightState>("qmCodeHighlight");

/** The position of the `index`th top-level block of `doc` (its end past the last). */
function blockStart(doc: PmNode, index: number): number {
  let pos = 0;
  for (let i = 0; i < index && i < doc.childCount; i++) pos += doc.child(i).nodeSize;
  return pos;
}

/**
 * How many of the last children of `dom` carry the held mark. A block drawn anew among the held
 * ones comes without it and shows: the count stops there, so that it is highlighted too.
 */
function heldCount(dom: HTMLElement): number {
  let n = 0;
  for (let el = dom.lastElementChild; el && el.hasAttribute(kHeldMark); el = el.previousElementSibling) n++;
  return n;
}

export function codeHighlightPlugin(opts: { name: string; lowlight: Lowlight; defaultLanguage: string | null }): Plugin {
  const cache = new HighlightCache();
  const decorate = (node: PmNode, pos: number): Decoration[] => {
    const language = String(node.attrs.language ?? opts.defaultLanguage ?? "").trim();
    return highlightRanges(opts.lowlight, cache, language, node.textContent).map((r) =>
      Decoration.inline(pos + 1 + r.start, pos + 1 + r.end, { class: r.classes }),
    );
  };
  const decorateBetween = (doc: PmNode, from: number, to: number, out: Decoration[], seen?: Set<number>) => {
    doc.nodesBetween(from, to, (node, pos) => {
      if (node.type.name !== opts.name) return true;
      if (!seen?.has(pos)) {
        seen?.add(pos);
        out.push(...decorate(node, pos));
      }
      return false;
    });
  };
  const all = (doc: PmNode): DecorationSet => {
    const decos: Decoration[] = [];
    decorateBetween(doc, 0, doc.content.size, decos);
    return DecorationSet.create(doc, decos);
  };
  return new Plugin<HighlightState>({
    key: highlightKey,
    state: {
      init: (_, state) => ({ set: all(state.doc), held: 0 }),
      apply(tr, value, before) {
        const doc = tr.doc;
        let { set, held } = value;
        if (tr.docChanged) {
          set = set.map(tr.mapping, doc);
          // The held blocks stay the last ones, and blocks appended after them are held too: a
          // change that reaches them highlights nothing there.
          const drawnEnd = held ? tr.mapping.map(blockStart(before.doc, before.doc.childCount - held), -1) : doc.content.size;
          if (held) held = doc.childCount - doc.resolve(drawnEnd).index(0);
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
            doc.nodesBetween(Math.max(0, from), Math.min(doc.content.size, to), (node, pos) => {
              if (node.type.name !== opts.name) return true;
              if (!seen.has(pos)) {
                seen.add(pos);
                stale.push(...set.find(pos, pos + node.nodeSize));
                if (pos < drawnEnd) fresh.push(...decorate(node, pos));
              }
              return false;
            });
          }
          if (stale.length || fresh.length) set = set.remove(stale).add(doc, fresh);
        } else {
          set = set.map(tr.mapping, doc);
        }
        const meta = tr.getMeta(highlightKey) as { held: number } | undefined;
        if (meta && meta.held !== held) {
          const next = Math.min(meta.held, doc.childCount);
          const from = blockStart(doc, doc.childCount - Math.max(held, next));
          const to = blockStart(doc, doc.childCount - Math.min(held, next));
          if (next < held) {
            // Blocks drawn again: their code is highlighted before the frame shows them.
            const fresh: Decoration[] = [];
            decorateBetween(doc, from, to, fresh);
            set = set.remove(set.find(from, to)).add(doc, fresh);
          } else {
            // Blocks held back: their highlight leaves the page until they are drawn again.
            set = set.remove(set.find(from, to));
          }
          held = next;
        }
        return set === value.set && held === value.held ? value : { set, held };
      },
    },
    view(view) {
      // The hold-back marks and unmarks blocks straight on the page, and a redrawn block comes
      // without its mark: after either, the held blocks are counted again once the task that
      // changed them ends, before the frame is drawn.
      let due = false;
      const check = () => {
        due = false;
        if (view.isDestroyed) return;
        const held = Math.min(heldCount(view.dom), view.state.doc.childCount);
        if (held !== highlightKey.getState(view.state)?.held) view.dispatch(view.state.tr.setMeta(highlightKey, { held }).setMeta("addToHistory", false));
      };
      const soon = () => {
        if (due) return;
        due = true;
        queueMicrotask(check);
      };
      const watch = new MutationObserver(soon);
      watch.observe(view.dom, { subtree: true, attributes: true, attributeFilter: [kHeldMark] });
      return { update: soon, destroy: () => watch.disconnect() };
    },
    props: {
      decorations(state) {
        return this.getState(state)?.set;
      },
    },
  });
}
