import { useState, type ReactNode } from "react";
import { useI18n } from "../i18n/useI18n";
import { useCloudStore, type OtpPurpose } from "../stores/cloudStore";
import { addToast } from "../stores/interfaceStore";
import { openLegalPage } from "./legalPages";
import { MIN_PASSWORD_LENGTH, passwordStrength, strengthTone } from "./passwordStrength";
import { Field } from "./Field";
import { RecoveryKeyPanel } from "./RecoveryKeyPanel";
import { showError } from "./toasts";
import { OTP_LENGTH, otpDigits, stepAfterVerify, usableEmail, type SignInStep } from "./signInSteps";
import "./account.css";

// The way into a Korvane Cloud account: an e-mail address, a one-time code sent to it, then the
// password of an active account, the first password of a new one (which sets up its keys), or a
// new password after "Forgot password?". Typed passwords are emptied after every attempt.

export interface CloudSignInFormProps {
  onSuccess?: () => void;
  onCancel?: () => void;
  heading?: ReactNode;
  description?: ReactNode;
}

const length = (text: string) => [...text].length;

export function CloudSignInForm({ onSuccess, onCancel, heading, description }: CloudSignInFormProps) {
  const { t, resolvedLang } = useI18n();
  const loading = useCloudStore((s) => s.loading);
  const pendingKey = useCloudStore((s) => s.pendingRecoveryKey);
  const store = useCloudStore.getState;

  const [step, setStep] = useState<SignInStep>("email");
  const [purpose, setPurpose] = useState<OtpPurpose>("login");
  const [email, setEmail] = useState("");
  const [code, setCode] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [recoveryKey, setRecoveryKey] = useState("");
  const [termsAgreed, setTermsAgreed] = useState(false);
  const [privacyAgreed, setPrivacyAgreed] = useState(false);
  const [verified, setVerified] = useState<{ otpToken: string; accountState: string; userId: string | null; wrapped: string | null } | null>(null);

  if (pendingKey) return <RecoveryKeyPanel onDone={onSuccess} />;

  const clearPasswords = () => {
    setPassword("");
    setConfirm("");
  };

  async function sendCode(forPurpose: OtpPurpose): Promise<void> {
    const address = usableEmail(email);
    if (!address) {
      addToast({ title: t("common.error"), description: t("settings.account.invalidEmail"), variant: "danger" });
      return;
    }
    try {
      await store().requestOtp(address, forPurpose);
    } catch (error) {
      showError(error);
      return;
    }
    setPurpose(forPurpose);
    setCode("");
    setStep("otp");
    addToast({ title: t("settings.account.sendOtp"), description: t("settings.account.otpSentTo", { email: address }), variant: "success" });
  }

  async function verify(): Promise<void> {
    if (code.length !== OTP_LENGTH) return;
    const address = email.trim();
    try {
      const answer = await store().verifyOtp(address, code, purpose);
      setVerified({
        otpToken: answer.otp_token,
        accountState: answer.account_state,
        userId: answer.user_id ?? null,
        wrapped: purpose === "reset" ? (answer.wrapped_sk_recovery ?? null) : null,
      });
      setStep(stepAfterVerify(purpose, answer.account_state));
    } catch (error) {
      showError(error);
    }
  }

  async function signIn(): Promise<void> {
    if (!password) return;
    const typed = password;
    setPassword("");
    try {
      await store().login(email.trim(), typed);
    } catch (error) {
      showError(error);
      return;
    }
    addToast({ title: t("settings.account.signIn"), description: t("common.done"), variant: "success" });
    setStep("email");
    onSuccess?.();
  }

  function forgotPassword(): void {
    clearPasswords();
    setVerified(null);
    setStep("reset");
    void sendCode("reset");
  }

  async function createKeys(): Promise<void> {
    if (!verified) return;
    const typed = password;
    clearPasswords();
    try {
      // An account made on the web has an id and no keys yet; the keys are bound to that id.
      if (verified.accountState === "web_only") await store().setupKeys(verified.otpToken, typed, verified.userId);
      else await store().register(verified.otpToken, typed);
    } catch (error) {
      showError(error);
    }
  }

  async function reset(): Promise<void> {
    const typed = password;
    const key = recoveryKey.trim();
    clearPasswords();
    setRecoveryKey("");
    if (!verified) return;
    try {
      await store().resetPassword(verified.otpToken, typed, key || null, verified.wrapped, verified.userId);
    } catch (error) {
      showError(error);
      return;
    }
    addToast({ title: t("settings.account.resetPasswordTitle"), description: t("common.done"), variant: "success" });
    setVerified(null);
    setStep("email");
  }

  const mismatch = confirm !== "" && confirm !== password;
  const newPasswordOk = length(password) >= MIN_PASSWORD_LENGTH && confirm === password;

  const title = (key: string, descKey: string) => (
    <header className="qm-account-form__head">
      <h3>{heading ?? t(key)}</h3>
      <p className="qm-prefs-row__desc">{description ?? t(descKey)}</p>
    </header>
  );

  const newPasswordFields = (
    <>
      <Field
        label={t("settings.account.createPassword")}
        type="password"
        autoComplete="new-password"
        value={password}
        placeholder={t("settings.account.passwordPlaceholder")}
        onValue={setPassword}
        autoFocus
      />
      {password !== "" && <StrengthMeter password={password} />}
      <Field
        label={t("settings.account.confirmPassword")}
        type="password"
        autoComplete="new-password"
        value={confirm}
        onValue={setConfirm}
        error={mismatch && t("settings.account.passwordMismatch")}
      />
    </>
  );

  return (
    <div className="qm-account-form" data-testid="cloud-sign-in" data-step={step}>
      {step === "email" && (
        <>
          {title("settings.account.signInHeading", "settings.account.signInDesc")}
          <Field
            label={t("settings.account.email")}
            type="email"
            autoComplete="email"
            value={email}
            placeholder={t("settings.account.emailPlaceholder")}
            onValue={setEmail}
            onEnter={() => void sendCode("login")}
            autoFocus
          />
          <div className="qm-prefs-buttons">
            <button type="button" className="qm-prefs-btn qm-prefs-btn--primary" disabled={!email.includes("@") || loading} aria-busy={loading} onClick={() => void sendCode("login")}>
              {t("settings.account.sendOtp")}
            </button>
            {onCancel && (
              <button type="button" className="qm-prefs-btn" onClick={onCancel}>
                {t("common.cancel")}
              </button>
            )}
          </div>
        </>
      )}

      {step === "otp" && (
        <>
          {title("settings.account.signInHeading", "settings.account.signInDesc")}
          {/* No maxLength: the browser would cut a pasted "123 456" before its digits are kept. */}
          <Field
            label={t("settings.account.otpLabel")}
            inputMode="numeric"
            autoComplete="one-time-code"
            value={code}
            placeholder={t("settings.account.otpPlaceholder")}
            onValue={(text) => setCode(otpDigits(text))}
            onEnter={() => void verify()}
            autoFocus
          />
          <div className="qm-prefs-buttons">
            <button type="button" className="qm-prefs-btn qm-prefs-btn--primary" disabled={code.length !== OTP_LENGTH || loading} aria-busy={loading} onClick={() => void verify()}>
              {t("settings.account.verifyCode")}
            </button>
            <button type="button" className="qm-prefs-btn" disabled={loading} onClick={() => void sendCode(purpose)}>
              {t("settings.account.resendCode")}
            </button>
            <button type="button" className="qm-prefs-btn" onClick={() => setStep("email")}>
              {t("settings.account.changeEmail")}
            </button>
          </div>
        </>
      )}

      {step === "login" && (
        <>
          {title("settings.account.signInHeading", "settings.account.signInDesc")}
          <Field
            label={t("settings.account.passwordLabel")}
            type="password"
            autoComplete="current-password"
            value={password}
            placeholder={t("settings.account.passwordPlaceholder")}
            onValue={setPassword}
            onEnter={() => void signIn()}
            autoFocus
          />
          <div className="qm-prefs-buttons">
            <button type="button" className="qm-prefs-btn qm-prefs-btn--primary" disabled={!password || loading} aria-busy={loading} onClick={() => void signIn()}>
              {t("settings.account.signInButton")}
            </button>
            <button type="button" className="qm-prefs-btn" disabled={loading} onClick={forgotPassword}>
              {t("settings.account.forgotPassword")}
            </button>
          </div>
        </>
      )}

      {step === "setup_keys" && (
        <>
          {title("settings.account.setupEncryption", "settings.account.setupEncryptionDesc")}
          {newPasswordFields}
          <label className="qm-sync-check">
            <input type="checkbox" checked={termsAgreed} onChange={(e) => setTermsAgreed(e.target.checked)} />
            {t("settings.account.termsAgree")}{" "}
            <a href="#terms" onClick={(e) => openLegalPage(e, "terms", resolvedLang)}>
              ({t("settings.account.termsLink")})
            </a>
          </label>
          <label className="qm-sync-check">
            <input type="checkbox" checked={privacyAgreed} onChange={(e) => setPrivacyAgreed(e.target.checked)} />
            {t("settings.account.privacyAgree")}{" "}
            <a href="#privacy" onClick={(e) => openLegalPage(e, "privacy", resolvedLang)}>
              ({t("settings.account.privacyLink")})
            </a>
          </label>
          <div className="qm-prefs-buttons">
            <button
              type="button"
              className="qm-prefs-btn qm-prefs-btn--primary"
              disabled={!newPasswordOk || !termsAgreed || !privacyAgreed || loading}
              aria-busy={loading}
              onClick={() => void createKeys()}
            >
              {t("settings.account.createAccountButton")}
            </button>
          </div>
        </>
      )}

      {step === "reset" && (
        <>
          {title("settings.account.resetPasswordTitle", "settings.account.resetPasswordDesc")}
          {newPasswordFields}
          <Field
            label={t("settings.account.optionalRecoveryKey")}
            value={recoveryKey}
            autoComplete="off"
            spellCheck={false}
            placeholder={t("settings.account.recoveryKeyPlaceholder")}
            onValue={setRecoveryKey}
            hint={t("settings.account.noRecoveryKeyWarning")}
          />
          {(recoveryKey.trim() === "" || !verified?.wrapped) && (
            // Without the key the account gets a new key pair, and the synced notes stay sealed
            // to the old one until a device that holds them signs in again.
            <p className="qm-prefs-row__desc" role="alert" data-testid="reset-loses-access">
              {t("settings.account.resetWithoutKeyWarning")}
            </p>
          )}
          <div className="qm-prefs-buttons">
            <button type="button" className="qm-prefs-btn qm-prefs-btn--primary" disabled={!newPasswordOk || !verified || loading} aria-busy={loading} onClick={() => void reset()}>
              {t("settings.account.resetButton")}
            </button>
            <button
              type="button"
              className="qm-prefs-btn"
              onClick={() => {
                clearPasswords();
                setRecoveryKey("");
                setVerified(null);
                setStep("email");
              }}
            >
              {t("settings.account.backToSignIn")}
            </button>
          </div>
        </>
      )}
    </div>
  );
}

function StrengthMeter({ password }: { password: string }) {
  const { t } = useI18n();
  const { score, labelKey } = passwordStrength(password);
  const tone = strengthTone(score);
  return (
    <div className="qm-account-strength" data-testid="password-strength" data-score={score}>
      <span className="qm-prefs-row__desc">{t("settings.account.passwordStrength", { strength: t(labelKey) })}</span>
      {length(password) < MIN_PASSWORD_LENGTH && <span className="qm-prefs-error">{t("settings.account.passwordMinLength")}</span>}
      <div className="qm-account-strength__bars" aria-hidden="true">
        {[1, 2, 3, 4].map((bar) => (
          <span key={bar} className={`qm-account-strength__bar${bar <= score ? ` is-${tone}` : ""}`} />
        ))}
      </div>
    </div>
  );
}
