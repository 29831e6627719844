import LinkBase from "@tiptap/extension-link";

const kScheme = /^([A-Za-z][A-Za-z0-9+.-]*):/;
const kAllowedSchemes = new Set(["http", "https", "mailto", "tel"]);

/** Web, mail and telephone addresses and relative links; scripts and other schemes never. */
export function isAllowedHref(href: string | null | undefined): boolean {
  // eslint-disable-next-line no-control-regex
  const cleaned = (href ?? "").replace(/[\u0000-\u001f\u007f\s]/g, "");
  if (!cleaned) return false;
  const m = kScheme.exec(cleaned);
  return !m || kAllowedSchemes.has(m[1].toLowerCase());
}

export const Link = LinkBase.extend({
  addAttributes() {
    return { ...this.parent?.(), title: { default: null } };
  },
  parseHTML() {
    return [{ tag: "a[href]", getAttrs: (dom) => (isAllowedHref((dom as HTMLElement).getAttribute("href")) ? null : false) }];
  },
}).configure({
  openOnClick: false,
  autolink: true,
  HTMLAttributes: { rel: "noopener noreferrer", target: "_blank" },
  isAllowedUri: (url) => isAllowedHref(url),
});
