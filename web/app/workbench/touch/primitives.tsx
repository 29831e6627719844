import { IconChevronRight } from "@tabler/icons-react";
import { useEffect, useId, useRef, type ReactNode } from "react";
import { modalStack } from "../../stores/modalStack";
import { longPressMs, movedTooFar } from "../../model/touchRules";

// The touch shell's building blocks: rows, headings, chips, segmented controls, empty states,
// the top bar and the bottom sheet. Every target is at least --m-touch tall.

export const iconProps = { size: 24, stroke: 1.75 } as const;

/** Calls `onLongPress` after a 500 ms touch or pen press that stays within 10 px; mouse presses do not count. */
export function useLongPress(onLongPress: (() => void) | undefined) {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const start = useRef<{ x: number; y: number } | null>(null);
  const fired = useRef(false);
  const cancel = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    start.current = null;
  };
  useEffect(() => cancel, []);
  if (!onLongPress) return { handlers: {}, consumed: () => false };
  return {
    handlers: {
      onPointerDown: (e: React.PointerEvent) => {
        fired.current = false;
        if (e.pointerType === "mouse") return;
        start.current = { x: e.clientX, y: e.clientY };
        timer.current = setTimeout(() => {
          fired.current = true;
          cancel();
          onLongPress();
        }, longPressMs);
      },
      onPointerMove: (e: React.PointerEvent) => {
        if (start.current && movedTooFar(start.current, { x: e.clientX, y: e.clientY })) cancel();
      },
      onPointerUp: cancel,
      onPointerCancel: cancel,
      onContextMenu: (e: React.MouseEvent) => {
        e.preventDefault();
        if (!fired.current) {
          fired.current = true;
          cancel();
          onLongPress();
        }
      },
    },
    /** True once after a long press, so the tap that ends it does not also open the item. */
    consumed: () => {
      const was = fired.current;
      fired.current = false;
      return was;
    },
  };
}

export function Row(props: {
  icon?: ReactNode;
  title: ReactNode;
  subtitle?: ReactNode;
  trailing?: ReactNode;
  chevron?: boolean;
  danger?: boolean;
  disabled?: boolean;
  onTap?: () => void;
  onLongPress?: () => void;
  label?: string;
}) {
  const press = useLongPress(props.onLongPress);
  const className = `m-row${props.subtitle ? " m-row--two" : ""}${props.danger ? " m-row--danger" : ""}`;
  const body = (
    <>
      {props.icon && <span className="m-row__icon">{props.icon}</span>}
      <span className="m-row__text">
        <span className="m-row__title">{props.title}</span>
        {props.subtitle && <span className="m-row__sub">{props.subtitle}</span>}
      </span>
      {props.trailing !== undefined && <span className="m-row__trail">{props.trailing}</span>}
      {props.chevron && <IconChevronRight className="m-row__chev" size={20} stroke={1.75} />}
    </>
  );
  if (!props.onTap) return <div className={className}>{body}</div>;
  return (
    <button
      type="button"
      className={className}
      aria-label={props.label}
      disabled={props.disabled}
      {...press.handlers}
      onClick={() => {
        if (!press.consumed()) props.onTap?.();
      }}
    >
      {body}
    </button>
  );
}

export function SectionHeading({ children, muted, action }: { children: ReactNode; muted?: boolean; action?: ReactNode }) {
  return (
    <div className={`m-heading${muted ? " m-heading--muted" : ""}`}>
      <h2>{children}</h2>
      {action}
    </div>
  );
}

export function Chip({ pressed, onTap, children }: { pressed?: boolean; onTap: () => void; children: ReactNode }) {
  return (
    <button type="button" className={`m-chip${pressed ? " m-chip--on" : ""}`} aria-pressed={pressed} onClick={onTap}>
      {children}
    </button>
  );
}

export function Segmented<T extends string>(props: { label: string; value: T; options: { value: T; label: string }[]; onChange: (value: T) => void }) {
  return (
    <div className="m-segmented" role="radiogroup" aria-label={props.label}>
      {props.options.map((o) => (
        <button
          key={o.value}
          type="button"
          role="radio"
          aria-checked={o.value === props.value}
          className={`m-segmented__opt${o.value === props.value ? " m-segmented__opt--on" : ""}`}
          onClick={() => props.onChange(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

export function ToggleRow(props: { title: string; subtitle?: string; checked: boolean; onChange: (on: boolean) => void }) {
  const id = useId();
  return (
    <label className={`m-row m-toggle${props.subtitle ? " m-row--two" : ""}`} htmlFor={id}>
      <span className="m-row__text">
        <span className="m-row__title">{props.title}</span>
        {props.subtitle && <span className="m-row__sub">{props.subtitle}</span>}
      </span>
      <input id={id} type="checkbox" role="switch" checked={props.checked} onChange={(e) => props.onChange(e.target.checked)} />
    </label>
  );
}

export function EmptyState(props: { title: string; body?: string; action?: { label: string; onTap: () => void } }) {
  return (
    <div className="m-empty">
      <p className="m-empty__title">{props.title}</p>
      {props.body && <p className="m-empty__body">{props.body}</p>}
      {props.action && (
        <button type="button" className="m-btn m-btn--primary" onClick={props.action.onTap}>
          {props.action.label}
        </button>
      )}
    </div>
  );
}

export function TopBar(props: { back?: { label: string; onTap: () => void; icon: ReactNode }; overline?: string; title: string; large?: boolean; actions?: ReactNode }) {
  return (
    <header className="m-topbar">
      {props.back && (
        <button type="button" className="m-icon-btn" aria-label={props.back.label} title={props.back.label} onClick={props.back.onTap}>
          {props.back.icon}
        </button>
      )}
      <div className="m-topbar__titles">
        {props.overline && <p className="m-topbar__overline">{props.overline}</p>}
        <h1 className={`m-topbar__title${props.large ? " m-topbar__title--large" : ""}`}>{props.title}</h1>
      </div>
      <span className="qm-spacer" />
      {props.actions}
    </header>
  );
}

export function IconButton(props: { label: string; onTap: () => void; active?: boolean; children: ReactNode }) {
  return (
    <button
      type="button"
      className={`m-icon-btn${props.active ? " m-icon-btn--on" : ""}`}
      aria-label={props.label}
      title={props.label}
      aria-pressed={props.active}
      onClick={props.onTap}
    >
      {props.children}
    </button>
  );
}

/** A sheet from the bottom over the screen; it is on the modal stack, so Escape and back close it. */
export function BottomSheet(props: { id: string; title: string; onClose: () => void; children: ReactNode }) {
  const close = useRef(props.onClose);
  close.current = props.onClose;
  useEffect(() => {
    const id = `sheet:${props.id}`;
    modalStack.push(id);
    modalStack.setCloseHandler(id, () => close.current());
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || !modalStack.isTop(id)) return;
      event.stopPropagation();
      modalStack.closeTop();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      modalStack.remove(id);
    };
  }, [props.id]);
  return (
    <div className="m-sheet-scrim" onClick={(e) => e.target === e.currentTarget && props.onClose()}>
      <div className="m-sheet" role="dialog" aria-modal="true" aria-label={props.title}>
        <div className="m-sheet__grip" aria-hidden />
        <h2 className="m-sheet__title">{props.title}</h2>
        <div className="m-sheet__body">{props.children}</div>
      </div>
    </div>
  );
}
