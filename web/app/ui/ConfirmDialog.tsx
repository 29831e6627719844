import { useEffect, useState } from "react";
import { useI18n } from "../i18n/useI18n";
import { modalStack } from "../stores/modalStack";
import { useInterfaceStore } from "../stores/interfaceStore";

const dialogId = "confirm";

/** The confirmation dialog, drawn while the interface store holds a request. */
export function ConfirmDialog() {
  const request = useInterfaceStore((s) => s.confirm);
  const setConfirm = useInterfaceStore((s) => s.setConfirm);
  const { t } = useI18n();
  const [typed, setTyped] = useState("");
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  const cancel = () => {
    if (running) return;
    request?.onCancel?.();
    setConfirm(null);
  };

  useEffect(() => {
    if (!request) return;
    setTyped("");
    setFailure(null);
    modalStack.push(dialogId);
    return () => modalStack.remove(dialogId);
  }, [request]);

  useEffect(() => {
    if (!request) return;
    modalStack.setCloseHandler(dialogId, running ? null : cancel);
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || !modalStack.isTop(dialogId)) return;
      event.stopPropagation();
      modalStack.closeTop();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  if (!request) return null;
  const blocked = request.requireText !== undefined && typed.trim() !== request.requireText.trim();
  const attempt = async (action: () => void | Promise<void>, close: boolean) => {
    setRunning(true);
    setFailure(null);
    try {
      await action();
      if (close) setConfirm(null);
    } catch (error) {
      setFailure(error instanceof Error ? error.message : String(error));
    } finally {
      setRunning(false);
    }
  };

  return (
    <div className="qm-scrim" onClick={(e) => e.target === e.currentTarget && cancel()}>
      <div className="qm-dialog" role="dialog" aria-modal="true" aria-label={request.title}>
        <h2>{request.title}</h2>
        <p style={{ whiteSpace: "pre-line" }}>{request.body}</p>
        {request.requireText !== undefined && (
          <label>
            {t("common.typeToConfirmPrefix")}
            <b>{request.requireText}</b>
            {t("common.typeToConfirmSuffix")}
            <input aria-label={t("common.confirmInput")} value={typed} onChange={(e) => setTyped(e.target.value)} autoFocus />
          </label>
        )}
        {failure && <div role="alert">{failure}</div>}
        <div className="qm-dialog__buttons">
          {request.extraAction && (
            <button type="button" className="qm-btn" onClick={() => void attempt(request.extraAction!.onClick, false)}>
              {request.extraAction.label}
            </button>
          )}
          <button type="button" className="qm-btn" onClick={cancel} autoFocus={request.destructive}>
            {request.cancelLabel ?? t("common.cancel")}
          </button>
          <button
            type="button"
            className={`qm-btn ${request.destructive ? "qm-btn--danger" : "qm-btn--ink"}`}
            disabled={blocked || running}
            onClick={() => void attempt(request.onConfirm, true)}
          >
            {request.confirmLabel ?? t("common.confirm")}
          </button>
        </div>
      </div>
    </div>
  );
}
