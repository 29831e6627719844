// Takes the live editor's HTML out of the application: the editor's own controls go, the note's
// content stays, and images point at what the note says rather than at the local file server.

const localAsset = /^(asset:\/\/localhost\/|https?:\/\/asset\.localhost\/)/i;

function isLocalAsset(src: string): boolean {
  if (localAsset.test(src)) return true;
  // The loopback bridge serves vault files (with its token in the address) under /asset/.
  const origin = typeof location !== "undefined" ? location.origin : "";
  return origin.startsWith("http") && src.startsWith(`${origin}/asset/`);
}

function unwrap(el: Element): void {
  el.replaceWith(...Array.from(el.childNodes));
}

const removeAll = (root: ParentNode, selector: string) => root.querySelectorAll(selector).forEach((el) => el.remove());

export function cleanEditorHtml(html: string): string {
  const template = document.createElement("template");
  template.innerHTML = html;
  const root = template.content;

  removeAll(root, "div.qm-codeblock-bar");
  removeAll(root, "button.qm-image-expand, div.qm-image-caption");
  root.querySelectorAll("code div[data-node-view-content-react]").forEach(unwrap);
  root.querySelectorAll('div[class^="react-renderer"]').forEach((wrapper) => {
    const pre = wrapper.querySelector(":scope > div.qm-codeblock > pre");
    if (pre) wrapper.replaceWith(pre);
  });
  root.querySelectorAll("*").forEach((el) => {
    for (const { name, value } of Array.from(el.attributes)) {
      if ((name === "as" && value === "code") || (name.startsWith("data-node-view-") && value === "")) el.removeAttribute(name);
      else if (name === "contenteditable" && (value === "true" || value === "false")) el.removeAttribute(name);
    }
  });
  root.querySelectorAll("svg").forEach((svg) => {
    if ((svg.getAttribute("class") ?? "").split(/\s+/).includes("qm-page-bg")) svg.remove();
  });
  removeAll(root, ".qm-ink-toolbar, .qm-ink-resize-handle, .qm-ink-warning, .qm-ink-canvas");
  root.querySelectorAll("img[data-src]").forEach((img) => {
    const src = img.getAttribute("src") ?? "";
    if (isLocalAsset(src)) img.setAttribute("src", img.getAttribute("data-src") ?? "");
  });
  return template.innerHTML;
}
