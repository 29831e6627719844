import { invoke } from "./core";

// External links leave the page through the opener: a primary click without Alt or Meta on a
// link that opens a new window (target "_blank") or is clicked with Ctrl or Shift goes to
// `plugin:opener|open_url` when its scheme is http, https, mailto or tel, and the page does not
// navigate. Anything else, and clicks the page has already cancelled, are left to the page.

const externalSchemes = new Set(["http:", "https:", "mailto:", "tel:"]);

export function openUrl(url: string): Promise<void> {
  return invoke<void>("plugin:opener|open_url", { url });
}

function linkOf(event: MouseEvent): HTMLAnchorElement | null {
  for (const node of event.composedPath()) {
    if (node instanceof Element && node.tagName === "A") return node as HTMLAnchorElement;
  }
  return null;
}

export function externalLinkTarget(event: MouseEvent): string | null {
  if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return null;
  const link = linkOf(event);
  if (!link || !link.hasAttribute("href")) return null;
  if (!(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return null;
  let protocol: string;
  try {
    protocol = new URL(link.href).protocol;
  } catch {
    return null;
  }
  return externalSchemes.has(protocol) ? link.href : null;
}

/** Installs the link-click handler on `win`; returns the function that removes it. */
export function installOpener(win: Window = window): () => void {
  // Bubble phase on the window, so a handler of the page that cancels the click comes first.
  const onClick = (event: MouseEvent) => {
    const url = externalLinkTarget(event);
    if (url === null) return;
    event.preventDefault();
    openUrl(url).catch((error: unknown) => console.error("[shell] open_url failed:", error));
  };
  win.addEventListener("click", onClick);
  return () => win.removeEventListener("click", onClick);
}
