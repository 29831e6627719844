import { IconArrowsMinimize } from "@tabler/icons-react";
import { useEffect } from "react";
import { useI18n } from "../../i18n/useI18n";
import { useInterfaceStore } from "../../stores/interfaceStore";

/**
 * Whether an Escape press should leave zen mode: only when nothing nearer took it (a menu, the find
 * bar, an equation being edited) and no dialog is open, which Escape closes first.
 */
export function escapeLeavesZen(event: KeyboardEvent, doc: Document = document): boolean {
  if (event.key !== "Escape" || event.isComposing) return false;
  if (event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return false;
  // The editor's own surface marks every Escape it sees as handled, whether or not it did
  // anything with it; what it opens (its menus, the find bar) is asked below instead.
  const fromEditorSurface = event.target instanceof Element && event.target.classList.contains("ProseMirror");
  if (event.defaultPrevented && !fromEditorSurface) return false;
  // Menus kept mounted while hidden (the bubble tool bar's) do not count.
  const open = [...doc.querySelectorAll("[role=dialog], [role=alertdialog], [role=menu], [role=listbox], [role=search]")].some(
    (el) => el.getClientRects().length > 0,
  );
  return !open;
}

/** The one control left in zen mode: the button, and Escape, that leave it. */
export function ZenExit() {
  const { t } = useI18n();
  const leave = () => useInterfaceStore.getState().setZenMode(false);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (escapeLeavesZen(event)) leave();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  return (
    <button type="button" className="qm-zen-exit" title={t("app.leaveZenModeTitle")} aria-label={t("app.leaveZenModeAria")} onClick={leave}>
      <IconArrowsMinimize size={16} stroke={1.6} />
    </button>
  );
}
