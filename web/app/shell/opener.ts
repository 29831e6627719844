import { invoke } from "./core";

// Links meant for another window go to the system's browser or mail program through
// `plugin:opener|open_url` instead of navigating the page away from the app. Only plain or
// Ctrl/Shift left clicks on "_blank" links with a web, mail or phone scheme are taken; the rest,
// and clicks already cancelled, stay with the page.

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
