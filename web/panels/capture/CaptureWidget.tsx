import { IconArrowUp } from "@tabler/icons-react";
import { useLayoutEffect, useRef, useState } from "react";
import { useI18n } from "../../app/i18n/useI18n";
import { captureToToday, isSubmitKey } from "../../app/ui/QuickCaptureDialog";
import { useCaptureDraft } from "./useCaptureDraft";
import "./capture.css";

const maxFieldHeight = 96;

/** A one-line field that drops a thought into today's note. */
export function CaptureWidget({ home }: { home: boolean }) {
  const { t } = useI18n();
  const { draft, setDraft, submit, submitting } = useCaptureDraft(captureToToday);
  const [focused, setFocused] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);
  const where = home ? "home" : "panel";

  // The field grows with its text up to a few lines.
  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(maxFieldHeight, el.scrollHeight)}px`;
  }, [draft]);

  return (
    <section className={`qm-capture qm-capture--${where}`} aria-label={t("capturePanel.sectionLabel")}>
      <div className="qm-capture-row">
        <textarea
          ref={field}
          className="qm-capture-input"
          data-capture-input="true"
          rows={1}
          spellCheck
          value={draft}
          placeholder={t("capturePanel.placeholder")}
          aria-label={t("capturePanel.fieldLabel")}
          onChange={(e) => setDraft(e.target.value)}
          onFocus={() => setFocused(true)}
          onBlur={() => setFocused(false)}
          onKeyDown={(e) => {
            if (!isSubmitKey({ key: e.key, shiftKey: e.shiftKey, isComposing: e.nativeEvent.isComposing, keyCode: e.keyCode })) return;
            e.preventDefault();
            void submit();
          }}
        />
        <button
          type="button"
          className="qm-capture-send"
          aria-label={t("capturePanel.add")}
          title={t("capturePanel.addTooltip")}
          disabled={submitting || draft.trim() === ""}
          onClick={() => void submit()}
        >
          <IconArrowUp size={15} />
        </button>
      </div>
      {/* The hint keeps its room while hidden, so leaving the field never moves what lies below. */}
      <p className={`qm-capture-hint qm-capture-hint--${where}${focused ? " is-shown" : ""}`} aria-hidden={!focused}>
        {t("capturePanel.hint")}
      </p>
    </section>
  );
}
