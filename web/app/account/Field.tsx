import type { InputHTMLAttributes, ReactNode } from "react";

// A labelled text field of the account forms: its label names the input, Enter may act, and a
// hint or an error may follow it.

interface FieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "onChange" | "value"> {
  label: string;
  value: string;
  onValue(value: string): void;
  onEnter?: () => void;
  hint?: ReactNode;
  error?: ReactNode;
}

export function Field({ label, value, onValue, onEnter, hint, error, ...input }: FieldProps) {
  return (
    <label className="qm-prefs-field">
      <span className="qm-prefs-row__title">{label}</span>
      <input
        {...input}
        value={value}
        aria-label={label}
        className={error ? "is-invalid" : undefined}
        onChange={(e) => onValue(e.target.value)}
        onKeyDown={
          onEnter &&
          ((e) => {
            if (e.key !== "Enter") return;
            e.preventDefault();
            onEnter();
          })
        }
      />
      {hint && <span className="qm-prefs-row__desc">{hint}</span>}
      {error && (
        <span className="qm-prefs-error" role="alert">
          {error}
        </span>
      )}
    </label>
  );
}
