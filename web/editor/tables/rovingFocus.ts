// Arrow, Home and End keys moving the focus through the enabled buttons of a menu or toolbar,
// wrapping at the ends.

export function enabledButtons(root: HTMLElement | null): HTMLButtonElement[] {
  return root ? Array.from(root.querySelectorAll<HTMLButtonElement>("button:not(:disabled)")) : [];
}

/** Handles the key when it moves the focus; answers whether it did. */
export function moveFocusByKey(e: { key: string; preventDefault(): void }, root: HTMLElement | null, next: string[], previous: string[]): boolean {
  const items = enabledButtons(root);
  if (!items.length) return false;
  const at = items.indexOf(document.activeElement as HTMLButtonElement);
  let to: number;
  if (next.includes(e.key)) to = at + 1;
  else if (previous.includes(e.key)) to = at < 0 ? items.length - 1 : at - 1;
  else if (e.key === "Home") to = 0;
  else if (e.key === "End") to = items.length - 1;
  else return false;
  e.preventDefault();
  items[(to + items.length) % items.length].focus();
  return true;
}
