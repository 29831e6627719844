import { IconAdjustmentsHorizontal, IconColumns2, IconGripVertical, IconStack2, IconX } from "@tabler/icons-react";
import { useEffect, useSyncExternalStore } from "react";
import { createPortal } from "react-dom";
import { useI18n } from "../../app/i18n/useI18n";
import { useLayoutStore } from "../../app/stores/layoutStore";
import { modalStack } from "../../app/stores/modalStack";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import { dockTo, startDrag, usePrefsDrag } from "../../app/stores/prefsDrag";
import { SettingsContent } from "./SettingsContent";
import { followPointer } from "../../app/model/followPointer";
import { resizeRect, type ResizeEdge } from "../../app/model/prefsWindow";
import { isMobileShell } from "../../app/stores/platformInfo";

const closeSettings = () => useInterfaceStore.getState().setSettingsTab(null);

export function useFloatingPreferences(): boolean {
  const open = useInterfaceStore((s) => s.settingsTab !== null);
  const placement = useLayoutStore((s) => s.preferencesPlacement);
  return open && placement === "floating";
}

/** Escape closes the Preferences unless a dialog is open or someone else took the key. */
export function useEscapeClosesSettings(active: boolean): void {
  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || modalStack.count() > 0) return;
      e.preventDefault();
      closeSettings();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active]);
}

const edges: ResizeEdge[] = ["n", "s", "e", "w", "ne", "nw", "se", "sw"];

function startResize(event: React.PointerEvent, edge: ResizeEdge): void {
  if (event.button !== 0) return;
  event.preventDefault();
  const start = { ...useLayoutStore.getState().preferencesPos };
  const x0 = event.clientX;
  const y0 = event.clientY;
  usePrefsDrag.setState({ resizing: true });
  const move = (e: PointerEvent) => {
    const view = { width: window.innerWidth, height: window.innerHeight };
    useLayoutStore.getState().updatePreferencesPos(resizeRect(start, edge, e.clientX - x0, e.clientY - y0, view));
  };
  followPointer(move, () => usePrefsDrag.setState({ resizing: false }));
}

// The window covers the whole screen in a window at most 768 px wide, and always in the mobile build.
const narrowQuery = "(max-width: 768px)";
function subscribeNarrow(change: () => void): () => void {
  const query = window.matchMedia?.(narrowQuery);
  if (!query) {
    window.addEventListener("resize", change);
    return () => window.removeEventListener("resize", change);
  }
  query.addEventListener("change", change);
  return () => query.removeEventListener("change", change);
}
function useNarrowLayout(): boolean {
  return useSyncExternalStore(subscribeNarrow, () => isMobileShell() || window.innerWidth <= 768);
}

/** The Preferences as a window of their own above the application. */
export function SettingsDialog() {
  const { t } = useI18n();
  const floating = useFloatingPreferences();
  const pos = useLayoutStore((s) => s.preferencesPos);
  const dragging = usePrefsDrag((s) => s.dragging);
  const resizing = usePrefsDrag((s) => s.resizing);
  const hover = usePrefsDrag((s) => s.hover);
  const narrow = useNarrowLayout();
  useEscapeClosesSettings(floating);
  if (!floating) return null;
  return createPortal(
    <div
      className={`qm-prefs-window${narrow ? " is-narrow" : ""}${dragging ? " is-dragging" : ""}${resizing ? " is-resizing" : ""}`}
      role="dialog"
      aria-label={t("settings.title")}
      style={narrow ? undefined : { left: pos.x, top: pos.y, width: pos.width, height: pos.height }}
    >
      <header className="qm-prefs-window__bar" title={narrow ? undefined : t("settings.dragToMove")} onPointerDown={(e) => !narrow && startDrag(e, "floating")}>
        {!narrow && <IconGripVertical size={14} className="qm-muted" />}
        <IconAdjustmentsHorizontal size={15} stroke={1.6} />
        <span className="qm-prefs-window__title">{t("settings.title")}</span>
        <span className="qm-spacer" />
        {!narrow && (
          <>
            <button type="button" className={`qm-tb-btn${hover === "tab" ? " qm-tb-btn--on" : ""}`} title={t("settings.dockTab")} aria-label={t("settings.dockTab")} onClick={() => dockTo("tab")}>
              <IconStack2 size={15} stroke={1.6} />
            </button>
            <button type="button" className={`qm-tb-btn${hover === "split" ? " qm-tb-btn--on" : ""}`} title={t("settings.dockSplit")} aria-label={t("settings.dockSplit")} onClick={() => dockTo("split")}>
              <IconColumns2 size={15} stroke={1.6} />
            </button>
          </>
        )}
        <button type="button" className="qm-tb-btn" title={t("settings.close")} aria-label={t("settings.close")} onClick={closeSettings}>
          <IconX size={narrow ? 18 : 15} stroke={1.8} />
        </button>
      </header>
      <SettingsContent variant={narrow ? "narrow" : "wide"} />
      {!narrow && edges.map((edge) => <div key={edge} className={`qm-prefs-resize qm-prefs-resize--${edge}`} onPointerDown={(e) => startResize(e, edge)} />)}
    </div>,
    document.body,
  );
}

/** The header of the Preferences in the split pane; dragging it pulls them out. */
export function DockedPreferencesHeader() {
  const { t } = useI18n();
  const dragging = usePrefsDrag((s) => s.dragging);
  return (
    <header className={`qm-prefs-docked-head${dragging ? " is-dragging" : ""}`} title={t("settings.dragOut")} onPointerDown={(e) => startDrag(e, "split")}>
      <IconGripVertical size={14} className="qm-muted" />
      <IconAdjustmentsHorizontal size={15} stroke={1.6} />
      <span className="qm-prefs-window__title">{t("settings.title")}</span>
      <span className="qm-muted qm-prefs-docked-head__badge">{t("settings.splitBadge")}</span>
      <span className="qm-spacer" />
      <button type="button" className="qm-tb-btn" title={t("settings.close")} aria-label={t("settings.close")} onClick={closeSettings}>
        <IconX size={15} stroke={1.8} />
      </button>
    </header>
  );
}

/** Where the open-vault shell puts the Preferences in its editor area. */
export function DockedPreferences({ placement }: { placement: "tab" | "split" }) {
  useEscapeClosesSettings(placement === "tab");
  if (placement === "split") {
    return (
      <div className="qm-prefs-split">
        <DockedPreferencesHeader />
        <SettingsContent variant="narrow" docked />
      </div>
    );
  }
  return <SettingsContent variant="wide" docked />;
}
