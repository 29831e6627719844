import { IconX } from "@tabler/icons-react";
import { useI18n } from "../i18n/useI18n";
import { useInterfaceStore } from "../stores/interfaceStore";

/** The notifications, newest last; a danger toast is announced as an alert. */
export function Toasts() {
  const toasts = useInterfaceStore((s) => s.toasts);
  const remove = useInterfaceStore((s) => s.removeToast);
  const { t } = useI18n();
  return (
    <div className="qm-toasts">
      {toasts.map((toast) => (
        <div
          key={toast.id}
          className={`qm-toast qm-toast--${toast.variant ?? "default"}`}
          role={toast.variant === "danger" ? "alert" : "status"}
        >
          <span className="qm-toast__dot" aria-hidden />
          <div className="qm-toast__text">
            <div className="qm-toast__title">{toast.title}</div>
            {toast.description && <div className="qm-toast__description">{toast.description}</div>}
          </div>
          {toast.action && (
            <button
              type="button"
              className="qm-btn qm-btn--quiet"
              onClick={() => {
                toast.action?.onClick();
                remove(toast.id);
              }}
            >
              {toast.action.label}
            </button>
          )}
          <button
            type="button"
            className="qm-toast__dismiss"
            aria-label={t("common.dismissNotification")}
            title={t("common.dismissNotification")}
            onClick={() => remove(toast.id)}
          >
            <IconX size={14} stroke={1.8} aria-hidden />
          </button>
        </div>
      ))}
    </div>
  );
}
