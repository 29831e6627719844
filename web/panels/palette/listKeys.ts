import { useEffect, useState, type KeyboardEvent } from "react";

// The keyboard handling the palette and the quick switcher share: Up and Down move the selection
// with wrap-around, Enter chooses, and the selected row stays in view.

/** The next selection after Up (-1) or Down (+1) in a list of `count` rows. */
export function stepSelection(selected: number, step: 1 | -1, count: number): number {
  if (count === 0) return 0;
  return (selected + step + count) % count;
}

export function useListKeys(count: number, text: string, optionId: (index: number) => string | null, choose: (index: number) => void) {
  // The selection belongs to the text it was made for, so a new text starts at the first row.
  const [state, setState] = useState({ text, index: 0 });
  const index = state.text === text ? state.index : 0;
  const current = Math.min(index, Math.max(count - 1, 0));
  const setSelected = (next: number) => setState({ text, index: next });
  const activeId = count > 0 ? optionId(current) : null;

  useEffect(() => {
    if (activeId) document.getElementById(activeId)?.scrollIntoView({ block: "nearest" });
  }, [activeId]);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      setSelected(stepSelection(current, event.key === "ArrowDown" ? 1 : -1, count));
    } else if (event.key === "Enter" && !event.nativeEvent.isComposing) {
      event.preventDefault();
      if (count > 0) choose(current);
    }
  };
  return { selected: current, setSelected, activeId, onKeyDown };
}
