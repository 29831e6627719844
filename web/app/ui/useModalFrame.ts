import { useEffect, useId, useRef, type RefObject } from "react";
import { modalStack } from "../stores/modalStack";
import { initialFocusTarget } from "../model/focusTrap";

// What every dialog and sheet does while it is open: it stands on the modal stack with its close
// handler (none while closing is disabled), takes the focus 20 ms after opening, keeps Tab
// inside itself while on top, and gives the focus back to where it was when it closes.

export const initialFocusDelayMs = 20;

export interface ModalFrameOptions {
  open: boolean;
  /** Null while the dialog may not be closed. */
  onClose: (() => void) | null;
  panelRef: RefObject<HTMLElement | null>;
  initialFocusRef?: RefObject<HTMLElement | null>;
  /** Elements the first-control rule passes over (the dialog's own close button). */
  skipFocus?: string;
}

export function useModalFrame({ open, onClose, panelRef, initialFocusRef, skipFocus }: ModalFrameOptions): string {
  const id = useId();
  const latest = useRef({ initialFocusRef, skipFocus });
  latest.current = { initialFocusRef, skipFocus };

  useEffect(() => {
    if (!open) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    modalStack.push(id);
    const timer = setTimeout(() => {
      const panel = panelRef.current;
      if (!panel) return;
      const { initialFocusRef: requested, skipFocus: skip } = latest.current;
      initialFocusTarget(panel, requested?.current, skip).focus();
    }, initialFocusDelayMs);
    return () => {
      clearTimeout(timer);
      modalStack.remove(id);
      if (opener && opener.isConnected) opener.focus();
    };
  }, [open, id, panelRef]);

  useEffect(() => {
    if (!open) return;
    modalStack.setCloseHandler(id, onClose);
    modalStack.setElement(id, panelRef.current);
  });

  return id;
}

/**
 * A scrim closes its dialog only when the press and the release both happened on it: a press on
 * the scrim that is released over the panel (a drag, a text selection) closes nothing.
 */
export function useScrimClose(onClose: (() => void) | null) {
  const pressed = useRef(false);
  return {
    onPointerDown: (event: { target: EventTarget; currentTarget: EventTarget }) => {
      pressed.current = event.target === event.currentTarget;
    },
    onPointerUp: (event: { target: EventTarget; currentTarget: EventTarget }) => {
      const both = pressed.current && event.target === event.currentTarget;
      pressed.current = false;
      if (both) onClose?.();
    },
  };
}
