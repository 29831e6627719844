import { IconLoader2 } from "@tabler/icons-react";
import type { ButtonHTMLAttributes, ReactNode } from "react";
import { displayChord, useShortcutStore } from "../stores/shortcuts";
import "./dialogs.css";

// The shared controls: a button in one of five styles and three sizes, an icon button whose
// title is also its accessible name, and the key cap that shows a chord.

export type ButtonVariant = "primary" | "secondary" | "ghost" | "danger" | "quiet";
export type ControlSize = "sm" | "md" | "lg";

const variantClass: Record<ButtonVariant, string> = {
  primary: "qm-btn--ink",
  secondary: "qm-btn--secondary",
  ghost: "qm-btn--ghost",
  danger: "qm-btn--danger",
  quiet: "qm-btn--quiet",
};

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ControlSize;
  loading?: boolean;
  icon?: ReactNode;
}

export function Button({ variant = "secondary", size = "md", loading = false, icon, className, disabled, children, ...rest }: ButtonProps) {
  return (
    <button
      type="button"
      {...rest}
      className={["qm-btn", variantClass[variant], `qm-btn--${size}`, className].filter(Boolean).join(" ")}
      disabled={disabled || loading}
      aria-busy={loading || undefined}
    >
      {loading ? <IconLoader2 size={14} className="qm-btn__spin" aria-hidden /> : icon}
      {children}
    </button>
  );
}

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "title"> {
  title: string;
  size?: ControlSize;
  variant?: "ghost" | "secondary" | "danger";
  active?: boolean;
  children: ReactNode;
}

export function IconButton({ title, size = "md", variant = "ghost", active, className, children, ...rest }: IconButtonProps) {
  return (
    <button
      type="button"
      {...rest}
      title={title}
      aria-label={title}
      aria-pressed={active === undefined ? undefined : active}
      className={["qm-icon-btn", `qm-icon-btn--${size}`, `qm-icon-btn--${variant}`, active ? "is-active" : "", className]
        .filter(Boolean)
        .join(" ")}
    >
      {children}
    </button>
  );
}

/** A chord given directly, or the current chord of a shortcut id; nothing when there is none. */
export function KeyCap({ chord, shortcut }: { chord?: string; shortcut?: string }) {
  const custom = useShortcutStore((s) => (shortcut ? s.getShortcutKey(shortcut) : ""));
  const text = displayChord(chord ?? custom);
  if (!text) return null;
  return <kbd className="qm-keycap">{text}</kbd>;
}
