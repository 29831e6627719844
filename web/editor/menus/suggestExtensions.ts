import { Extension } from "@tiptap/core";
import "./menus.css";
import type { Node as PmNode } from "@tiptap/pm/model";
import { PluginKey } from "@tiptap/pm/state";
import { Suggestion } from "@tiptap/suggestion";
import { editorHost } from "../host";
import { menuText } from "./strings";
import { suggestPopup } from "./suggestPopup";
import { tagSuggestItems, wikiSuggestItems, type TagSuggestItem, type WikiSuggestItem } from "./suggestItems";

// The "[[" note menu and the "#" tag menu, both on the editor library's suggestion utility.

/** Whether the text right after `pos` in its block begins with a space. */
export function spaceFollows(doc: PmNode, pos: number): boolean {
  const $pos = doc.resolve(pos);
  const offset = $pos.parentOffset;
  if (offset >= $pos.parent.content.size) return false;
  return /^\s/.test($pos.parent.textBetween(offset, Math.min(offset + 1, $pos.parent.content.size), "", "\ufffc"));
}

export const wikiSuggestKey = new PluginKey("qmWikiSuggest");
export const tagSuggestKey = new PluginKey("qmTagSuggest");

export const WikiSuggest = Extension.create({
  name: "wikiSuggest",
  addProseMirrorPlugins() {
    return [
      Suggestion<WikiSuggestItem, WikiSuggestItem>({
        editor: this.editor,
        pluginKey: wikiSuggestKey,
        char: "[[",
        allowSpaces: true,
        allowedPrefixes: null,
        items: ({ query }) => wikiSuggestItems(query),
        command: ({ editor, range, props: item }) => {
          const attrs = { target: item.target, heading: item.heading, alias: item.alias };
          const spaced = spaceFollows(editor.state.doc, range.to);
          const chain = editor
            .chain()
            .focus()
            .insertContentAt(range, [{ type: "wikiLink", attrs }, ...(spaced ? [] : [{ type: "text", text: " " }])]);
          // The caret goes past the space either way, as if the link had brought it.
          (spaced ? chain.setTextSelection(range.from + 2) : chain).run();
        },
        render: suggestPopup<WikiSuggestItem>({
          ariaLabel: () => menuText("wikiAria"),
          emptyText: () => menuText("wikiEmpty"),
          titleOf: (item) => (item.kind === "create" ? menuText("wikiCreate", { name: item.label }) : item.label),
          source: {
            items: (query) => wikiSuggestItems(query),
            subscribe: (listener) => editorHost().subscribeIndex(listener),
          },
        }),
      }),
    ];
  },
});

export const TagSuggest = Extension.create({
  name: "tagSuggest",
  addProseMirrorPlugins() {
    return [
      Suggestion<TagSuggestItem, TagSuggestItem>({
        editor: this.editor,
        pluginKey: tagSuggestKey,
        char: "#",
        allowSpaces: false,
        allowedPrefixes: [" "],
        allow: ({ state, range }) => {
          const block = state.doc.resolve(range.from).parent.type.name;
          if (block === "heading" || block === "codeBlock") return false;
          const marks = state.doc.resolve(range.from + 1).marks();
          return !marks.some((mark) => mark.type.name === "code" || mark.type.name === "link");
        },
        items: ({ query }) => tagSuggestItems(query),
        command: ({ editor, range, props: item }) => {
          const spaced = spaceFollows(editor.state.doc, range.to);
          const chain = editor.chain().focus().insertContentAt(range, [{ type: "text", text: spaced ? `#${item.tag}` : `#${item.tag} ` }]);
          (spaced ? chain.setTextSelection(range.from + item.tag.length + 2) : chain).run();
        },
        render: suggestPopup<TagSuggestItem>({
          ariaLabel: () => menuText("tagsAria"),
          titleOf: (item) => (item.isNew ? menuText("tagCreate", { tag: item.tag }) : `#${item.label}`),
          hideWhenEmpty: true,
          // A tag typed out in full needs no choosing: Enter then starts a new line.
          enterKeepsTyped: (query, item) => item.tag.toLowerCase() === query.toLowerCase(),
          source: {
            items: (query) => tagSuggestItems(query),
            subscribe: (listener) => editorHost().subscribeIndex(listener),
          },
        }),
      }),
    ];
  },
});
