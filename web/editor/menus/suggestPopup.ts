import type { SuggestionKeyDownProps, SuggestionProps } from "@tiptap/suggestion";

// The floating list of the suggestion menus, drawn straight into the page body: it follows the
// suggestion utility's hooks and never takes the focus from the editor.

export interface SuggestPopupOptions<T> {
  ariaLabel: () => string;
  emptyText?: () => string;
  titleOf: (item: T) => string;
  hideWhenEmpty?: boolean;
  /** True when the selected item is just what was typed: Enter is then left to the editor. */
  enterKeepsTyped?: (query: string, item: T) => boolean;
  /** Where the items come from, asked again for the same query whenever `subscribe` calls back
   * while the menu is open: a note that reaches the index after the query was typed is offered
   * without another key press. */
  source?: {
    items: (query: string) => T[];
    subscribe: (listener: () => void) => () => void;
  };
}

const openPopups = new Set<() => void>();

export const hasOpenSuggestPopup = (): boolean => openPopups.size > 0;

export function closeSuggestPopups(): void {
  for (const close of [...openPopups]) close();
}

const kWidth = 320;
const kGap = 6;
const kFallbackHeight = 220;

/** Where the menu goes for a trigger rectangle: below it, or above when only that fits. */
export function placeSuggestPopup(
  rect: { top: number; bottom: number; left: number },
  height: number,
  win: { innerWidth: number; innerHeight: number },
): { top: number; left: number } {
  const below = win.innerHeight - rect.bottom;
  const above = rect.top;
  const top = below < height + 16 && above > height + 16 ? rect.top - height - kGap : rect.bottom + kGap;
  return { top, left: Math.max(8, Math.min(rect.left, win.innerWidth - kWidth)) };
}

export function suggestPopup<T extends { detail: string }>(options: SuggestPopupOptions<T>) {
  return () => {
    let el: HTMLDivElement | null = null;
    let props: SuggestionProps<T> | null = null;
    let items: T[] = [];
    let selected = 0;
    let unsubscribe: (() => void) | null = null;

    const place = () => {
      const rect = props?.clientRect?.();
      if (!el || !rect) return;
      const height = el.getBoundingClientRect().height || kFallbackHeight;
      const { top, left } = placeSuggestPopup(rect, height, window);
      el.style.top = `${top}px`;
      el.style.left = `${left}px`;
    };

    const choose = (index: number) => {
      const item = items[index];
      if (item && props) props.command(item);
    };

    const draw = () => {
      if (!el) return;
      el.replaceChildren();
      if (!items.length) {
        el.hidden = Boolean(options.hideWhenEmpty);
        if (!options.hideWhenEmpty) {
          const empty = document.createElement("div");
          empty.className = "qm-suggest-empty";
          empty.textContent = options.emptyText?.() ?? "";
          el.append(empty);
        }
        return;
      }
      el.hidden = false;
      items.forEach((item, index) => {
        const row = document.createElement("button");
        row.type = "button";
        row.className = "qm-suggest-row";
        row.setAttribute("role", "option");
        row.setAttribute("aria-selected", String(index === selected));
        if (index === selected) row.setAttribute("data-selected", "true");
        const title = document.createElement("span");
        title.className = "qm-suggest-title";
        title.textContent = options.titleOf(item);
        const detail = document.createElement("span");
        detail.className = "qm-suggest-detail";
        detail.textContent = item.detail;
        row.append(title, detail);
        row.addEventListener("mousedown", (event) => {
          event.preventDefault();
          choose(index);
        });
        row.addEventListener("mousemove", () => {
          if (selected === index) return;
          selected = index;
          draw();
        });
        el?.append(row);
        if (index === selected) row.scrollIntoView?.({ block: "nearest" });
      });
    };

    const refresh = () => {
      if (!el || !props || !options.source) return;
      items = options.source.items(props.query);
      selected = Math.max(0, Math.min(selected, items.length - 1));
      draw();
      place();
    };

    const close = () => {
      unsubscribe?.();
      unsubscribe = null;
      el?.remove();
      el = null;
      window.removeEventListener("scroll", place, true);
      window.removeEventListener("resize", place);
      openPopups.delete(close);
    };

    return {
      onStart(next: SuggestionProps<T>) {
        props = next;
        items = next.items;
        selected = 0;
        el = document.createElement("div");
        el.className = "qm-suggest";
        el.setAttribute("role", "listbox");
        el.setAttribute("aria-label", options.ariaLabel());
        el.style.position = "fixed";
        document.body.append(el);
        draw();
        place();
        window.addEventListener("scroll", place, true);
        window.addEventListener("resize", place);
        openPopups.add(close);
        unsubscribe = options.source?.subscribe(refresh) ?? null;
      },
      onUpdate(next: SuggestionProps<T>) {
        props = next;
        items = next.items;
        selected = Math.max(0, Math.min(selected, items.length - 1));
        draw();
        place();
      },
      onKeyDown({ event }: SuggestionKeyDownProps): boolean {
        // A menu closed from outside (the back gesture) leaves the keys to the editor.
        if (!el || !items.length) return false;
        if (event.key === "ArrowDown" || event.key === "ArrowUp") {
          const step = event.key === "ArrowDown" ? 1 : -1;
          selected = (selected + step + items.length) % items.length;
          draw();
          return true;
        }
        if (event.key === "Enter" && props && options.enterKeepsTyped?.(props.query, items[selected])) {
          close();
          return false;
        }
        if (event.key === "Enter" || event.key === "Tab") {
          choose(selected);
          return true;
        }
        return false;
      },
      onExit() {
        close();
        props = null;
      },
    };
  };
}
