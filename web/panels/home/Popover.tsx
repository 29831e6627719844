import { useEffect, useRef, type ReactNode } from "react";
import { TopLayer, useViewClamp } from "../../app/ui/TopLayer";

// A menu drawn at a point, kept inside the window, closed by Escape or a press outside it.

export interface PopoverProps {
  x: number;
  y: number;
  width: number;
  label: string;
  onClose: () => void;
  children: ReactNode;
}

export function Popover({ x, y, width, label, onClose, children }: PopoverProps) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    ref.current?.querySelector<HTMLElement>("[role=menuitem]:not(:disabled)")?.focus();
    const press = (e: PointerEvent) => !ref.current?.contains(e.target as Node) && onClose();
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      onClose();
    };
    window.addEventListener("pointerdown", press, true);
    window.addEventListener("keydown", key, true);
    window.addEventListener("qm-close-context-menus", onClose);
    return () => {
      window.removeEventListener("pointerdown", press, true);
      window.removeEventListener("keydown", key, true);
      window.removeEventListener("qm-close-context-menus", onClose);
    };
  }, [onClose]);

  const onKeyDown = (e: React.KeyboardEvent) => {
    const items = [...(ref.current?.querySelectorAll<HTMLElement>("[role=menuitem]:not(:disabled)") ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const go = (i: number) => items[(i + items.length) % items.length]?.focus();
    if (e.key === "ArrowDown") go(at + 1);
    else if (e.key === "ArrowUp") go(at - 1);
    else if (e.key === "Home") go(0);
    else if (e.key === "End") go(items.length - 1);
    else return;
    e.preventDefault();
  };

  const place = useViewClamp(ref, { x, y });
  return (
    <TopLayer>
      <div ref={ref} className="qm-menu qm-home-popover" role="menu" aria-label={label} style={{ position: "fixed", width, ...place }} onKeyDown={onKeyDown}>
        {children}
      </div>
    </TopLayer>
  );
}

export function MenuItem({ label, onClick, disabled, danger }: { label: string; onClick: () => void; disabled?: boolean; danger?: boolean }) {
  return (
    <button type="button" role="menuitem" className={`qm-menu__item${danger ? " qm-menu__item--danger" : ""}`} disabled={disabled} onClick={onClick}>
      {label}
    </button>
  );
}

export const MenuDivider = () => <div className="qm-menu__divider" role="separator" />;
export const MenuLabel = ({ children }: { children: ReactNode }) => <div className="qm-menu__header">{children}</div>;
