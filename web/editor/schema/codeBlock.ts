import CodeBlockLowlight from "@tiptap/extension-code-block-lowlight";
import { common, createLowlight } from "lowlight";
import { codeLanguages, findCodeLanguage } from "../codeLanguages";
import { editorHost } from "../host";
import { t } from "../strings";
import { codeHighlightPlugin, highlightedIn } from "./codeHighlight";
import { nearViewWatchable, watchCodeNearView } from "./codeNearView";

export const lowlight = createLowlight(common);

function languageOf(el: HTMLElement): string | null {
  const data = el.getAttribute("data-language");
  if (data) return data;
  const fromClass = (e: Element | null) => {
    for (const c of e?.classList ?? []) {
      const m = /^language-([A-Za-z0-9_-]+)$/.exec(c);
      if (m) return m[1];
    }
    return null;
  };
  return fromClass(el.querySelector("code")) ?? fromClass(el);
}

let picker: { key: string; options: HTMLOptionElement[] } | null = null;

// A note can hold thousands of code blocks, and every option on the page weighs on each style
// and layout pass: a block's picker holds no list until it is opened, and gets the whole list,
// copied from one built per language set, only then.
function languageOptions(): HTMLOptionElement[] {
  const key = [t("plainText"), t("shellSession")].join("\u0000");
  if (picker?.key !== key) {
    const options = [new Option(t("plainText"), "")];
    for (const l of codeLanguages()) options.push(new Option(l.label, l.id));
    picker = { key, options };
  }
  return picker.options.map((o) => o.cloneNode(true) as HTMLOptionElement);
}

// The browser's form scan after each change of the page reads every form control on it, so a
// closed picker is a button showing the language, and becomes the list only when it is opened.
/** A closed picker showing `raw`, which opens as the list of languages and hands `pick` the choice. */
function closedPicker(raw: string, pick: (language: string) => void): HTMLButtonElement {
  const found = findCodeLanguage(raw);
  const button = document.createElement("button");
  button.type = "button";
  button.className = "qm-codeblock-lang";
  button.setAttribute("aria-label", t("codeLanguage"));
  button.setAttribute("aria-haspopup", "listbox");
  button.title = t("changeLanguage");
  button.textContent = found?.label ?? (raw || t("plainText"));
  // Opened on the events that come before a list shows: a press, the focus or a key.
  const open = (e: Event) => {
    if (!button.isConnected) return;
    // The press would otherwise focus the button, gone by then, and take the focus from the list.
    if (e.type === "mousedown") e.preventDefault();
    const select = document.createElement("select");
    select.setAttribute("aria-label", t("codeLanguage"));
    select.title = t("changeLanguage");
    select.tabIndex = button.tabIndex;
    const options = languageOptions();
    if (raw && !found) options.splice(1, 0, new Option(raw, raw));
    select.replaceChildren(...options);
    select.value = found?.id ?? raw;
    select.addEventListener("change", () => pick(select.value));
    button.replaceWith(select);
    select.focus();
    // Only a press or a key lets the page open the list itself; after a focus alone the keys do.
    if (e.type !== "focus") {
      try {
        select.showPicker?.();
      } catch {
        // Not allowed here: the list stays closed, focused for the keyboard.
      }
    }
  };
  for (const type of ["mousedown", "focus", "keydown"]) button.addEventListener(type, open);
  return button;
}

export const CodeBlock = CodeBlockLowlight.extend({
  addAttributes() {
    return {
      language: {
        default: null,
        parseHTML: (el: HTMLElement) => languageOf(el),
        renderHTML: (attrs: { language: string | null }) =>
          attrs.language ? { "data-language": attrs.language, class: `language-${attrs.language}` } : {},
      },
      // The fence's whole info string as written ("js {1,3}"), so that what follows the language
      // survives an edit of the code.
      info: {
        default: null,
        parseHTML: (el: HTMLElement) => el.getAttribute("data-info") || null,
        renderHTML: (attrs: { info: string | null }) => (attrs.info ? { "data-info": attrs.info } : {}),
      },
    };
  },
  // The library's highlighting is replaced by one that caches and re-highlights only touched blocks.
  addProseMirrorPlugins() {
    return [
      codeHighlightPlugin({
        name: this.name,
        lowlight: this.options.lowlight,
        defaultLanguage: this.options.defaultLanguage ?? null,
        nearOnly: nearViewWatchable(),
      }),
    ];
  },
  addNodeView() {
    return ({ editor, node: initial, getPos }) => {
      let node = initial;
      const dom = document.createElement("div");
      dom.className = "qm-codeblock";
      const bar = document.createElement("div");
      bar.className = "qm-codeblock-bar";
      bar.contentEditable = "false";
      const pre = document.createElement("pre");
      const code = document.createElement("code");
      pre.append(code);
      dom.append(bar, pre);

      const copy = document.createElement("button");
      copy.type = "button";
      copy.className = "qm-codeblock-copy";
      const setCopyLabel = (done: boolean) => {
        copy.textContent = done ? t("copied") : t("copy");
        copy.setAttribute("aria-label", done ? t("copied") : t("copyCode"));
      };
      setCopyLabel(false);
      copy.addEventListener("click", () => {
        navigator.clipboard.writeText(node.textContent).then(
          () => {
            setCopyLabel(true);
            setTimeout(() => setCopyLabel(false), 1600);
          },
          (err: unknown) => editorHost().toast("danger", t("copyFailed"), String((err as Error)?.message ?? err)),
        );
      });

      const drawBar = () => {
        const raw = (node.attrs.language as string | null) ?? "";
        const found = findCodeLanguage(raw);
        code.className = raw ? `language-${raw}` : "";
        bar.replaceChildren();
        if (editor.isEditable) {
          const languageButton = closedPicker(raw, (language) => {
            const pos = getPos();
            if (typeof pos !== "number") return;
            editor.view.dispatch(editor.state.tr.setNodeAttribute(pos, "language", language || null));
            editor.chain().focus(pos + 1 + node.content.size).run();
          });
          // Reached by pointer, not by Tab from the text; once chosen, the caret goes back into
          // the code, so that the next keys type there and do not pick another language.
          languageButton.tabIndex = -1;
          bar.append(languageButton);
        } else {
          const label = document.createElement("span");
          label.textContent = found?.label ?? (raw || t("plainText"));
          bar.append(label);
        }
        bar.append(copy);
      };
      drawBar();
      const near = watchCodeNearView(dom, () => editor.view as typeof editor.view | undefined, () => (typeof getPos === "function" ? getPos() : undefined));
      return {
        dom,
        contentDOM: code,
        update(next, decorations) {
          if (next.type !== node.type) return false;
          const languageChanged = next.attrs.language !== node.attrs.language;
          node = next;
          if (languageChanged) drawBar();
          if (!highlightedIn(decorations)) near.drawnPlain();
          return true;
        },
        destroy: () => near.stop(),
        ignoreMutation: (m) => bar.contains(m.target as globalThis.Node),
        stopEvent: (e) => bar.contains(e.target as globalThis.Node),
      };
    };
  },
}).configure({ lowlight });
