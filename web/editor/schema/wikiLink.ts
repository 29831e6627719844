import { InputRule, Node } from "@tiptap/core";
import { editorHost } from "../host";
import { useHoverPreview } from "../hoverPreview";
import { openLinkTarget } from "../linkFollowing";
import { t } from "../strings";

export interface WikiLinkAttrs {
  target: string;
  heading: string;
  alias: string;
}

export function wikiLinkDisplayText({ target, heading, alias }: WikiLinkAttrs): string {
  if (alias) return alias;
  if (heading) return `${target} › ${heading}`;
  return target;
}

const kWikiInput = /\[\[([^\][|#\n]+?)(?:#([^\][|\n]+?))?(?:\|([^\][\n]+?))?\]\]$/;

const textAttr = (name: string) => ({
  default: "",
  parseHTML: (el: HTMLElement) => el.getAttribute(name) ?? "",
  rendered: false,
});

export const WikiLink = Node.create<Record<string, never>, { noteRel: string | null }>({
  name: "wikiLink",
  group: "inline",
  inline: true,
  atom: true,
  selectable: true,
  addStorage() {
    return { noteRel: null };
  },
  addAttributes() {
    return { target: textAttr("data-target"), heading: textAttr("data-heading"), alias: textAttr("data-alias") };
  },
  parseHTML() {
    return [{ tag: 'span[data-type="wikilink"]' }];
  },
  renderHTML({ node }) {
    const a = node.attrs as WikiLinkAttrs;
    return [
      "span",
      { "data-type": "wikilink", "data-target": a.target, "data-heading": a.heading, "data-alias": a.alias, class: "qm-wikilink" },
      wikiLinkDisplayText(a),
    ];
  },
  renderText({ node }) {
    return wikiLinkDisplayText(node.attrs as WikiLinkAttrs);
  },
  addInputRules() {
    return [
      new InputRule({
        find: kWikiInput,
        handler: ({ state, range, match }) => {
          const attrs = { target: (match[1] ?? "").trim(), heading: (match[2] ?? "").trim(), alias: (match[3] ?? "").trim() };
          state.tr.replaceWith(range.from, range.to, this.type.create(attrs));
        },
      }),
    ];
  },
  addNodeView() {
    return ({ node }) => {
      const storage = this.storage;
      let attrs = node.attrs as WikiLinkAttrs;
      const dom = document.createElement("a");
      dom.className = "qm-wikilink";
      dom.setAttribute("role", "link");
      dom.tabIndex = 0;
      const fromRel = () => storage.noteRel ?? editorHost().activeNoteRel();
      const resolve = () => {
        const found = editorHost().resolveLink(attrs.target, "wiki", fromRel()) !== null;
        dom.setAttribute("data-resolved", found ? "true" : "false");
        if (found) dom.removeAttribute("aria-description");
        else dom.setAttribute("aria-description", t("wikiUnresolved"));
      };
      const draw = () => {
        dom.textContent = wikiLinkDisplayText(attrs);
        resolve();
      };
      const follow = () => void openLinkTarget(attrs.target, "wiki", fromRel(), attrs.heading);
      dom.addEventListener("pointerenter", (e) =>
        useHoverPreview.getState().hover({ target: attrs.target, heading: attrs.heading, fromRel: fromRel(), anchor: dom, y: e.clientY }),
      );
      dom.addEventListener("pointerleave", () => useHoverPreview.getState().leave());
      dom.addEventListener("mousedown", (e) => {
        if (e.button !== 0 || e.altKey) return;
        e.preventDefault();
        follow();
      });
      dom.addEventListener("keydown", (e) => {
        if (e.key !== "Enter" && e.key !== " ") return;
        e.preventDefault();
        follow();
      });
      const stop = editorHost().subscribeIndex(resolve);
      draw();
      return {
        dom,
        update(next) {
          if (next.type.name !== "wikiLink") return false;
          attrs = next.attrs as WikiLinkAttrs;
          draw();
          return true;
        },
        destroy() {
          stop();
          useHoverPreview.getState().dismiss(dom);
        },
      };
    };
  },
});
