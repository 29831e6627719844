import type { ReactNode } from "react";
import "./emptyState.css";

/** The quiet message a panel shows when it has nothing to list. */
export function EmptyState({ message, description, icon }: { message: string; description?: string; icon?: ReactNode }) {
  return (
    <div className="qm-empty-state">
      {icon && <div className="qm-empty-state__icon">{icon}</div>}
      <p className="qm-empty-state__message">{message}</p>
      {description && <p className="qm-empty-state__description">{description}</p>}
    </div>
  );
}
