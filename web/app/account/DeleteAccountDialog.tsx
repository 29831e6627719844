import { useRef, useState } from "react";
import { useI18n } from "../i18n/useI18n";
import { useCloudStore } from "../stores/cloudStore";
import { Button } from "../ui/Button";
import { Modal } from "../ui/Modal";
import { showDone, showError } from "./toasts";
import "./sharing/sharing.css";

// Deleting the cloud account: a step-up code mailed when the dialog opens, and the account's
// e-mail typed out exactly. The store signs the device out once the service has deleted it.

const K = "settings.account.";

export function DeleteAccountDialog({ email, onClose }: { email: string; onClose: () => void }) {
  const { t } = useI18n();
  const loading = useCloudStore((s) => s.loading);
  const [code, setCode] = useState("");
  const [typed, setTyped] = useState("");
  const fieldRef = useRef<HTMLInputElement>(null);
  const ready = code.length === 6 && typed.trim() === email;

  const confirm = async () => {
    try {
      const store = useCloudStore.getState();
      const verified = await store.verifyOtp(email, code, "stepup");
      await store.deleteAccount(verified.otp_token);
      showDone(`${K}deleteAccount`);
      setCode("");
      setTyped("");
      onClose();
    } catch (error) {
      showError(error);
    }
  };

  return (
    <Modal isOpen onClose={onClose} title={t(`${K}deleteAccount`)} initialFocusRef={fieldRef} maxWidth={460}>
      <form
        className="qm-sharing__form"
        data-testid="delete-account-dialog"
        onSubmit={(event) => {
          event.preventDefault();
          if (ready) void confirm();
        }}
      >
        <p className="qm-account-danger">{t(`${K}deleteAccountDesc`)}</p>
        <p>{t(`${K}deleteAccountStepUp`, { email })}</p>
        <label className="qm-sharing__field">
          <span>{t(`${K}otpLabel`)}</span>
          <input
            ref={fieldRef}
            inputMode="numeric"
            autoComplete="one-time-code"
            value={code}
            placeholder={t(`${K}otpPlaceholder`)}
            onChange={(event) => setCode(event.target.value.replace(/\D/g, "").slice(0, 6))}
          />
        </label>
        <label className="qm-sharing__field">
          <span>{t(`${K}typeEmailToConfirm`, { email })}</span>
          <input type="email" value={typed} placeholder={email} onChange={(event) => setTyped(event.target.value)} />
        </label>
        <div className="qm-sharing__buttons">
          <Button onClick={onClose}>{t("common.cancel")}</Button>
          <Button type="submit" variant="danger" disabled={!ready} loading={loading}>
            {t(`${K}confirmDelete`)}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
