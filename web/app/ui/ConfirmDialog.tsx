import { useEffect, useRef, useState } from "react";
import { useI18n } from "../i18n/useI18n";
import { useInterfaceStore, type ConfirmRequest } from "../stores/interfaceStore";
import { Modal } from "./Modal";

/** The confirmation dialog, drawn while the interface store holds a request. */
export function ConfirmDialog() {
  const request = useInterfaceStore((s) => s.confirm);
  if (!request) return null;
  // A new request starts with an empty field and no error.
  return <ConfirmPanel key={requestKey(request)} request={request} />;
}

const keys = new WeakMap<ConfirmRequest, number>();
let nextKey = 0;
function requestKey(request: ConfirmRequest): number {
  let key = keys.get(request);
  if (key === undefined) keys.set(request, (key = ++nextKey));
  return key;
}

function ConfirmPanel({ request }: { request: ConfirmRequest }) {
  const setConfirm = useInterfaceStore((s) => s.setConfirm);
  const { t } = useI18n();
  const [typed, setTyped] = useState("");
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const confirmRef = useRef<HTMLButtonElement>(null);
  const fieldRef = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);
  useEffect(() => () => void (mounted.current = false), []);

  const cancel = () => {
    if (running) return;
    request.onCancel?.();
    if (useInterfaceStore.getState().confirm === request) setConfirm(null);
  };
  const blocked = request.requireText !== undefined && typed.trim() !== request.requireText.trim();
  const attempt = async (action: () => void | Promise<void>, close: boolean) => {
    setRunning(true);
    setFailure(null);
    try {
      await action();
      if (close && useInterfaceStore.getState().confirm === request) setConfirm(null);
    } catch (error) {
      if (mounted.current) setFailure(error instanceof Error ? error.message : String(error));
    } finally {
      if (mounted.current) setRunning(false);
    }
  };
  const initialFocusRef =
    request.requireText !== undefined ? fieldRef : request.destructive ? cancelRef : confirmRef;

  return (
    <Modal
      isOpen
      onClose={cancel}
      title={request.title}
      maxWidth={460}
      showCloseButton={false}
      closeDisabled={running}
      initialFocusRef={initialFocusRef}
      className="qm-confirm"
    >
      <p className="qm-confirm__body" style={{ whiteSpace: "pre-line", margin: 0 }}>
        {request.body}
      </p>
      {request.requireText !== undefined && (
        <label className="qm-confirm__field">
          {t("common.typeToConfirmPrefix")}
          <b>{request.requireText}</b>
          {t("common.typeToConfirmSuffix")}
          <input
            ref={fieldRef}
            aria-label={t("common.confirmInput")}
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
          />
        </label>
      )}
      {failure && (
        <div className="qm-dialog__alert" role="alert">
          {failure}
        </div>
      )}
      <div className="qm-dialog__buttons">
        {request.extraAction && (
          <button
            type="button"
            className="qm-btn qm-dialog__extra"
            disabled={running}
            onClick={() => void attempt(request.extraAction!.onClick, false)}
          >
            {request.extraAction.label}
          </button>
        )}
        <button ref={cancelRef} type="button" className="qm-btn" disabled={running} onClick={cancel}>
          {request.cancelLabel ?? t("common.cancel")}
        </button>
        <button
          ref={confirmRef}
          type="button"
          className={`qm-btn ${request.destructive ? "qm-btn--danger" : "qm-btn--ink"}`}
          disabled={blocked || running}
          aria-busy={running || undefined}
          onClick={() => void attempt(request.onConfirm, true)}
        >
          {running && <span className="qm-spinner" aria-hidden />}
          {request.confirmLabel ?? t("common.confirm")}
        </button>
      </div>
    </Modal>
  );
}
