import type { ReactNode } from "react";

// The small building blocks every Preferences section is drawn with.

export function Row({ title, desc, children }: { title: string; desc?: string; children: ReactNode }) {
  return (
    <div className="qm-prefs-row">
      <div className="qm-prefs-row__text">
        <div className="qm-prefs-row__title">{title}</div>
        {desc && <div className="qm-prefs-row__desc">{desc}</div>}
      </div>
      <div className="qm-prefs-row__control">{children}</div>
    </div>
  );
}

export function Heading({ title, desc }: { title: string; desc?: string }) {
  return (
    <div className="qm-prefs-heading">
      <h3>{title}</h3>
      {desc && <p>{desc}</p>}
    </div>
  );
}

export function Switch({ checked, onChange, label, disabled }: { checked: boolean; onChange(on: boolean): void; label: string; disabled?: boolean }) {
  return (
    <button type="button" role="switch" aria-checked={checked} aria-label={label} disabled={disabled} className={`qm-switch${checked ? " is-on" : ""}`} onClick={() => onChange(!checked)}>
      <span className="qm-switch__knob" />
    </button>
  );
}

export function Choice<T extends string>({ value, options, onChange, label }: { value: T; options: [T, string][]; onChange(v: T): void; label: string }) {
  return (
    <div className="qm-prefs-choice" role="radiogroup" aria-label={label}>
      {options.map(([v, text]) => (
        <button key={v} type="button" role="radio" aria-checked={value === v} className={`qm-prefs-btn${value === v ? " qm-prefs-btn--primary" : ""}`} onClick={() => onChange(v)}>
          {text}
        </button>
      ))}
    </div>
  );
}

export function Slider(props: { label: string; value: number; min: number; max: number; step: number; shown: string; onChange(v: number): void }) {
  return (
    <div className="qm-prefs-slider">
      <div className="qm-prefs-slider__head">
        <span>{props.label}</span>
        <span className="qm-prefs-slider__value">{props.shown}</span>
      </div>
      <input type="range" aria-label={props.label} min={props.min} max={props.max} step={props.step} value={props.value} onChange={(e) => props.onChange(Number(e.target.value))} />
    </div>
  );
}
