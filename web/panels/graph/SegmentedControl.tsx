import { useRef, type KeyboardEvent } from "react";

// A radio group of buttons: the chosen one is checked and alone in the tab order; the arrow keys
// choose the next or previous option, wrapping, and the focus follows.

export interface SegmentOption<T> {
  id: T;
  label: string;
  title?: string;
}

export function SegmentedControl<T extends string | number>({
  value,
  options,
  onChange,
  name,
}: {
  value: T;
  options: readonly SegmentOption<T>[];
  onChange: (value: T) => void;
  name: string;
}) {
  const refs = useRef<(HTMLButtonElement | null)[]>([]);
  const onKey = (event: KeyboardEvent, index: number) => {
    const step = event.key === "ArrowRight" || event.key === "ArrowDown" ? 1 : event.key === "ArrowLeft" || event.key === "ArrowUp" ? -1 : 0;
    if (step === 0) return;
    event.preventDefault();
    const next = (index + step + options.length) % options.length;
    onChange(options[next].id);
    refs.current[next]?.focus();
  };
  return (
    <div className="qm-segmented" role="radiogroup" aria-label={name}>
      {options.map((option, i) => (
        <button
          key={String(option.id)}
          ref={(el) => (refs.current[i] = el)}
          type="button"
          role="radio"
          aria-checked={option.id === value}
          tabIndex={option.id === value ? 0 : -1}
          title={option.title}
          className={`qm-segmented-option${option.id === value ? " is-checked" : ""}`}
          onClick={() => onChange(option.id)}
          onKeyDown={(e) => onKey(e, i)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}
