import { IconCheck, IconPhoto, IconX } from "@tabler/icons-react";
import { useEffect, useRef, useState, type ChangeEvent, type FormEvent } from "react";
import { errorText } from "../../app/core/appError";
import { commands } from "../../app/core/commands";
import { useI18n } from "../../app/i18n/useI18n";
import { addToast, useInterfaceStore } from "../../app/stores/interfaceStore";
import { Button, IconButton } from "../../app/ui/Button";
import { Modal } from "../../app/ui/Modal";
import {
  attachmentTooLarge,
  base64OfDataUrl,
  buildFeedbackPayload,
  copyReportText,
  diagnosticsRequest,
  feedbackKind,
  isDiagnosticsTooLarge,
  maxDescriptionLength,
  maxTitleLength,
  validateFeedback,
  type Diagnostics,
  type FeedbackKind,
} from "./feedbackRules";
import "./feedback.css";

export { buildFeedbackPayload, diagnosticsRequest, isDiagnosticsTooLarge, validateFeedback, webviewVersionFromUserAgent } from "./feedbackRules";

// The feedback form: a bug report or an idea, with an optional contact address, screenshot and
// diagnostics report, sent to the service. A failed send keeps everything typed and offers the
// report as text, so it can reach the team another way.

const copiedMs = 2_000;

export default function FeedbackModal() {
  const open = useInterfaceStore((s) => s.feedbackOpen);
  if (!open) return null;
  return <FeedbackModalContent onClose={() => useInterfaceStore.getState().setFeedbackOpen(false)} />;
}

export function FeedbackModalContent({ onClose }: { onClose: () => void }) {
  const { t, lang } = useI18n();
  const initialKind = useInterfaceStore((s) => s.feedbackInitialKind);
  const [kind, setKind] = useState<FeedbackKind>(feedbackKind(initialKind));
  const [title, setTitle] = useState("");
  const [description, setDescription] = useState("");
  // No cloud account screens in this build, so there is no signed-in address to offer.
  const [contactEmail, setContactEmail] = useState("");
  const [includeDiagnostics, setIncludeDiagnostics] = useState(true);
  const [showDiagnostics, setShowDiagnostics] = useState(false);
  const [diagnostics, setDiagnostics] = useState<Diagnostics | null>(null);
  const [attachment, setAttachment] = useState<{ name: string; base64: string } | null>(null);
  const [attachmentError, setAttachmentError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const [submitError, setSubmitError] = useState<string | null>(null);
  const [tooLarge, setTooLarge] = useState(false);
  const [copied, setCopied] = useState(false);
  const titleRef = useRef<HTMLInputElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout>>();
  const live = useRef(true);

  useEffect(() => setKind(feedbackKind(initialKind)), [initialKind]);

  useEffect(() => {
    live.current = true;
    const request = diagnosticsRequest(lang, navigator.language ?? "", navigator.userAgent ?? "");
    commands
      .diagnosticsGather(request.uiLanguage, request.webviewVersion)
      .then((report) => live.current && setDiagnostics(report))
      .catch((error) => console.warn("Failed to gather diagnostics", error));
    return () => {
      live.current = false;
      clearTimeout(copiedTimer.current);
    };
    // Gathered once per opening, in the language of that moment.
  }, []);

  const form = { kind, title, description, contactEmail };
  const sendable = validateFeedback(form).valid;
  const sentDiagnostics = includeDiagnostics ? diagnostics : null;

  const clearFileInput = () => {
    if (fileRef.current) fileRef.current.value = "";
  };
  const removeAttachment = () => {
    setAttachment(null);
    setAttachmentError(null);
    clearFileInput();
  };
  const chooseFile = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    if (!file) return;
    if (attachmentTooLarge(file.size)) {
      setAttachmentError(t("feedback.imageTooLarge"));
      clearFileInput();
      return;
    }
    const reader = new FileReader();
    reader.onload = () => {
      if (!live.current) return;
      setAttachment({ name: file.name, base64: base64OfDataUrl(String(reader.result)) });
      setAttachmentError(null);
    };
    reader.onerror = () => live.current && setAttachmentError(t("feedback.imageReadFailed"));
    reader.readAsDataURL(file);
  };

  const submit = async (withDiagnostics: boolean) => {
    if (!sendable) {
      setSubmitError(t("feedback.required"));
      return;
    }
    setSubmitting(true);
    setSubmitError(null);
    setTooLarge(false);
    try {
      const reply = await commands.feedbackSubmit(buildFeedbackPayload(form, withDiagnostics ? diagnostics : null, attachment?.base64 ?? null));
      addToast({ title: `${t("feedback.sent")} (${reply.id})`, variant: "success" });
      onClose();
    } catch (error) {
      if (!live.current) return;
      if (isDiagnosticsTooLarge(error)) {
        setTooLarge(true);
        setSubmitError(t("feedback.diagnosticsTooLarge"));
      } else setSubmitError(errorText(error, t) || t("feedback.failed"));
    } finally {
      if (live.current) setSubmitting(false);
    }
  };
  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void submit(includeDiagnostics);
  };
  const sendWithoutDiagnostics = () => {
    setIncludeDiagnostics(false);
    setShowDiagnostics(false);
    void submit(false);
  };
  const copyReport = async () => {
    try {
      await navigator.clipboard.writeText(copyReportText(form, t("feedback.sendFeedback"), sentDiagnostics));
      setCopied(true);
      clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => live.current && setCopied(false), copiedMs);
    } catch (error) {
      console.warn("Clipboard copy failed", error);
    }
  };

  const idea = kind === "idea";
  return (
    <Modal isOpen onClose={onClose} title={t("feedback.sendFeedback")} maxWidth={560} initialFocusRef={titleRef} closeDisabled={submitting}>
      <form className="qm-feedback" noValidate onSubmit={onSubmit} aria-label={t("feedback.sendFeedback")}>
        <div className="qm-feedback__tabs" role="tablist" aria-label={t("feedback.kinds")}>
          {(["bug", "idea"] as const).map((k) => (
            <button key={k} type="button" role="tab" aria-selected={kind === k} className={`qm-feedback__tab${kind === k ? " is-active" : ""}`} onClick={() => setKind(k)}>
              {t(`feedback.${k}`)}
            </button>
          ))}
        </div>
        <label className="qm-feedback__field">
          <span>{t("feedback.title")}</span>
          <input
            ref={titleRef}
            type="text"
            value={title}
            maxLength={maxTitleLength}
            placeholder={t(idea ? "feedback.titlePlaceholderIdea" : "feedback.titlePlaceholderBug")}
            onChange={(e) => setTitle(e.target.value)}
          />
        </label>
        <label className="qm-feedback__field">
          <span>{t("feedback.description")}</span>
          <textarea
            rows={6}
            value={description}
            maxLength={maxDescriptionLength}
            placeholder={t(idea ? "feedback.descriptionPlaceholderIdea" : "feedback.descriptionPlaceholderBug")}
            onChange={(e) => setDescription(e.target.value)}
          />
        </label>
        <label className="qm-feedback__field">
          <span>{t("feedback.contactEmail")}</span>
          <input type="email" value={contactEmail} placeholder={t("feedback.contactPlaceholder")} onChange={(e) => setContactEmail(e.target.value)} />
        </label>
        <div className="qm-feedback__field">
          <span>{t("feedback.attachImage")}</span>
          {attachment ? (
            <div className="qm-feedback__file">
              <IconPhoto size={14} aria-hidden />
              <span className="qm-feedback__file-name">{attachment.name}</span>
              <IconButton size="sm" title={t("feedback.removeScreenshot")} onClick={removeAttachment}>
                <IconX size={12} />
              </IconButton>
            </div>
          ) : (
            <div>
              <Button size="sm" onClick={() => fileRef.current?.click()}>
                {t("feedback.addScreenshot")}
              </Button>
            </div>
          )}
          <input ref={fileRef} type="file" hidden accept="image/png,image/jpeg,image/webp" data-testid="feedback-file" onChange={chooseFile} />
          <small className="qm-feedback__hint">{t("feedback.imageHint")}</small>
          {attachmentError && (
            <div className="qm-dialog__alert" role="alert">
              {attachmentError}
            </div>
          )}
        </div>
        <div className="qm-feedback__diagnostics">
          <label className="qm-feedback__check">
            <input type="checkbox" checked={includeDiagnostics} onChange={(e) => setIncludeDiagnostics(e.target.checked)} />
            {t("feedback.includeDiagnostics")}
          </label>
          {includeDiagnostics && (
            <button type="button" className="qm-feedback__link" aria-expanded={showDiagnostics} onClick={() => setShowDiagnostics((on) => !on)}>
              {t(showDiagnostics ? "feedback.hideDetails" : "feedback.showDetails")}
            </button>
          )}
        </div>
        {includeDiagnostics && showDiagnostics && (
          <pre className="qm-feedback__report">{diagnostics ? JSON.stringify(diagnostics, null, 2) : t("feedback.loading")}</pre>
        )}
        <p className="qm-feedback__notice">{t("feedback.notice")}</p>
        {submitError && (
          <div className="qm-dialog__alert" role="alert">
            {submitError}
          </div>
        )}
        <div className="qm-dialog__buttons">
          {tooLarge && (
            <Button disabled={submitting} onClick={sendWithoutDiagnostics}>
              {t("feedback.sendWithoutDiagnostics")}
            </Button>
          )}
          {submitError && (
            <Button icon={copied ? <IconCheck size={14} aria-hidden /> : undefined} onClick={() => void copyReport()}>
              {t(copied ? "feedback.reportCopied" : "feedback.copyReport")}
            </Button>
          )}
          <Button disabled={submitting} onClick={onClose}>
            {t("feedback.cancel")}
          </Button>
          <Button type="submit" variant="primary" loading={submitting} disabled={!sendable}>
            {t(submitting ? "feedback.sending" : submitError ? "feedback.retry" : "feedback.send")}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
