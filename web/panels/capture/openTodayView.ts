import { useInterfaceStore } from "../../app/stores/interfaceStore";

/** Home's capture field when Home is on screen with its capture widget. */
function homeCaptureField(): HTMLTextAreaElement | null {
  const field = document.querySelector<HTMLTextAreaElement>(".qm-home [data-capture-input]");
  return field && field.getClientRects().length > 0 ? field : null;
}

/**
 * The today action: closes the today dialog when it is open (unless toggling is not wanted);
 * with Home on screen it brings Home's capture field into focus; otherwise it opens the dialog.
 */
export function openTodayView({ toggle = true }: { toggle?: boolean } = {}): void {
  const ui = useInterfaceStore.getState();
  if (ui.todayOpen) {
    if (toggle) ui.setTodayOpen(false);
    return;
  }
  const field = homeCaptureField();
  if (!field) {
    ui.setTodayOpen(true);
    return;
  }
  for (let el: HTMLElement | null = field.closest<HTMLElement>(".qm-home"); el; el = el.parentElement) {
    if (el.scrollHeight > el.clientHeight) el.scrollTop = 0;
  }
  setTimeout(() => field.focus({ preventScroll: true }), 40);
}
