import { IconX } from "@tabler/icons-react";
import { useRef, useState, type CSSProperties, type PointerEvent, type ReactNode, type RefObject } from "react";
import { useI18n } from "../i18n/useI18n";
import { useNarrowLayout } from "./narrow";
import { useModalFrame, useScrimClose } from "./useModalFrame";
import "./dialogs.css";

// The dialog frame every screen uses: a panel over a scrim on the desktop, a bottom sheet in the
// narrow layout. Both join the modal stack, so Escape and Back close the topmost only.

export interface ModalProps {
  isOpen: boolean;
  onClose: () => void;
  title?: ReactNode;
  ariaLabel?: string;
  /** Pixels, or any CSS length. */
  maxWidth?: number | string;
  bodyPadding?: number | string;
  position?: "center" | "top";
  showCloseButton?: boolean;
  initialFocusRef?: RefObject<HTMLElement | null>;
  /** While set, Escape, the scrim and the close button leave the dialog open. */
  closeDisabled?: boolean;
  className?: string;
  children?: ReactNode;
}

const closeButtonSelector = "[data-modal-close]";

function DesktopModal(props: ModalProps) {
  const { t } = useI18n();
  const panelRef = useRef<HTMLDivElement>(null);
  const close = props.closeDisabled ? null : props.onClose;
  useModalFrame({ open: true, onClose: close, panelRef, initialFocusRef: props.initialFocusRef, skipFocus: closeButtonSelector });
  const scrim = useScrimClose(close);
  const top = props.position === "top";
  const style: CSSProperties = {
    maxWidth: props.maxWidth ?? 520,
    maxHeight: top ? "75vh" : "85vh",
    marginTop: top ? "calc(clamp(16px, 8vh, 120px) + env(safe-area-inset-top, 0px))" : undefined,
  };
  const showClose = props.showCloseButton ?? true;
  const titled = props.title !== undefined || showClose;
  return (
    <div className={`qm-scrim qm-modal-scrim${top ? " qm-modal-scrim--top" : ""}`} {...scrim}>
      <div
        ref={panelRef}
        className={`qm-dialog qm-modal${props.className ? ` ${props.className}` : ""}`}
        role="dialog"
        aria-modal="true"
        aria-label={props.ariaLabel ?? (typeof props.title === "string" ? props.title : undefined)}
        tabIndex={-1}
        style={style}
      >
        {titled && (
          <div className="qm-modal__header">
            {props.title !== undefined && <h2 className="qm-modal__title">{props.title}</h2>}
            {showClose && (
              <button
                type="button"
                className="qm-modal__close"
                data-modal-close
                aria-label={t("common.closeDialog")}
                title={t("common.closeDialog")}
                disabled={props.closeDisabled}
                onClick={() => close?.()}
              >
                <IconX size={16} />
              </button>
            )}
          </div>
        )}
        <div className="qm-modal__body" style={{ padding: props.bodyPadding }}>
          {props.children}
        </div>
      </div>
    </div>
  );
}

export const sheetCloseDistance = 80;

export interface BottomSheetProps {
  isOpen: boolean;
  onClose: () => void;
  title?: ReactNode;
  caption?: ReactNode;
  ariaLabel?: string;
  closeDisabled?: boolean;
  bodyPadding?: number | string;
  className?: string;
  children?: ReactNode;
}

export function BottomSheet(props: BottomSheetProps) {
  if (!props.isOpen) return null;
  return <OpenSheet {...props} />;
}

function OpenSheet(props: BottomSheetProps) {
  const { t } = useI18n();
  const panelRef = useRef<HTMLDivElement>(null);
  const close = props.closeDisabled ? null : props.onClose;
  useModalFrame({ open: true, onClose: close, panelRef });
  const [drag, setDrag] = useState<{ startY: number; offset: number } | null>(null);

  const onHandleDown = (event: PointerEvent<HTMLDivElement>) => {
    event.currentTarget.setPointerCapture?.(event.pointerId);
    setDrag({ startY: event.clientY, offset: 0 });
  };
  const onHandleMove = (event: PointerEvent<HTMLDivElement>) => {
    if (drag) setDrag({ ...drag, offset: Math.max(0, event.clientY - drag.startY) });
  };
  const onHandleUp = () => {
    const far = drag !== null && drag.offset > sheetCloseDistance;
    setDrag(null);
    if (far) close?.();
  };

  return (
    <div className="qm-scrim m-sheet-scrim" onClick={(e) => e.target === e.currentTarget && close?.()}>
      <div
        ref={panelRef}
        className={`m-sheet${props.className ? ` ${props.className}` : ""}`}
        role="dialog"
        aria-modal="true"
        aria-label={props.ariaLabel ?? (typeof props.title === "string" ? props.title : undefined)}
        tabIndex={-1}
        style={drag ? { transform: `translateY(${drag.offset}px)`, transition: "none" } : undefined}
      >
        <div
          className="m-sheet__grab"
          onPointerDown={onHandleDown}
          onPointerMove={onHandleMove}
          onPointerUp={onHandleUp}
          onPointerCancel={() => setDrag(null)}
        >
          <div className="m-sheet__handle" aria-hidden />
          {props.title !== undefined ? (
            <div className="m-sheet__header">
              <h2 className="m-sheet__title">{props.title}</h2>
              <button type="button" className="m-sheet__close" aria-label={t("common.close")} onClick={() => close?.()}>
                <IconX size={16} />
              </button>
            </div>
          ) : (
            props.caption !== undefined && <div className="m-sheet__caption">{props.caption}</div>
          )}
        </div>
        <div className="m-sheet__body" style={{ padding: props.bodyPadding }}>
          {props.children}
        </div>
      </div>
    </div>
  );
}

/** The adaptive dialog: a bottom sheet in the narrow layout, the modal panel elsewhere. */
export function Modal(props: ModalProps) {
  const narrow = useNarrowLayout();
  if (!props.isOpen) return null;
  if (narrow) {
    const textTitle = typeof props.title === "string" ? props.title : undefined;
    return (
      <BottomSheet
        isOpen
        onClose={props.onClose}
        title={textTitle}
        ariaLabel={props.ariaLabel ?? textTitle}
        closeDisabled={props.closeDisabled}
        bodyPadding={props.bodyPadding ?? 16}
        className={props.className}
      >
        {textTitle === undefined && props.title}
        {props.children}
      </BottomSheet>
    );
  }
  return <DesktopModal {...props} />;
}
