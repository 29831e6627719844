import { IconPlus } from "@tabler/icons-react";
import { useRef, useState, type KeyboardEvent } from "react";
import { useI18n } from "../i18n/useI18n";
import { translate } from "../i18n/translate";
import { appendToDailyNote } from "../actions/capture";
import { useConfigStore } from "../stores/configStore";
import { addToast, useInterfaceStore } from "../stores/interfaceStore";
import { useTabsStore } from "../stores/tabsStore";
import { Button, KeyCap } from "./Button";
import { Modal } from "./Modal";
import "./moveTo.css";

/** Adds a text to today's note; true when it landed there (a failure has told the user why). */
export async function captureToToday(text: string): Promise<boolean> {
  const rel = await appendToDailyNote(text);
  if (rel === null) return false;
  addToast({
    title: translate("quickCapture.added"),
    variant: "success",
    action: { label: translate("quickCapture.open"), onClick: () => void useTabsStore.getState().openTab(rel) },
  });
  return true;
}

/** Enter alone submits; Shift+Enter and keys of a running composition stay in the text. */
export function isSubmitKey(e: { key: string; shiftKey: boolean; isComposing?: boolean; keyCode?: number }): boolean {
  return e.key === "Enter" && !e.shiftKey && !e.isComposing && e.keyCode !== 229;
}

export function QuickCaptureDialog() {
  const open = useInterfaceStore((s) => s.quickCaptureOpen);
  if (!open) return null;
  return <OpenQuickCapture />;
}

// Mounted afresh on each opening, so the draft starts empty every time.
function OpenQuickCapture() {
  const { t } = useI18n();
  const shortcut = useConfigStore((s) => s.config.behavior.quickCaptureShortcut || "Ctrl+Alt+N");
  const [draft, setDraft] = useState("");
  const [busy, setBusy] = useState(false);
  const area = useRef<HTMLTextAreaElement>(null);
  const close = () => useInterfaceStore.getState().setQuickCaptureOpen(false);

  const submit = async () => {
    if (busy || draft.trim() === "") return;
    setBusy(true);
    const ok = await captureToToday(draft);
    setBusy(false);
    if (ok) close();
  };
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (!isSubmitKey({ key: e.key, shiftKey: e.shiftKey, isComposing: e.nativeEvent.isComposing, keyCode: e.keyCode })) return;
    e.preventDefault();
    void submit();
  };

  return (
    <Modal isOpen onClose={close} title={t("quickCapture.title")} maxWidth={520} initialFocusRef={area} className="qm-quick-capture">
      <textarea
        ref={area}
        className="qm-quick-capture__input"
        rows={3}
        spellCheck
        autoFocus
        value={draft}
        placeholder={t("quickCapture.placeholder")}
        aria-label={t("quickCapture.aria")}
        onChange={(e) => setDraft(e.target.value)}
        onKeyDown={onKeyDown}
      />
      <div className="qm-quick-capture__footer">
        <span className="qm-quick-capture__hint">
          <kbd className="qm-keycap">{t("quickCapture.enter")}</kbd> {t("quickCapture.toAdd")} · <kbd className="qm-keycap">{t("quickCapture.shiftEnter")}</kbd>{" "}
          {t("quickCapture.newLine")} · {t("quickCapture.anywhere")} <KeyCap chord={shortcut} />
        </span>
        <Button variant="primary" size="sm" icon={<IconPlus size={14} />} loading={busy} disabled={draft.trim() === ""} onClick={() => void submit()}>
          {t("quickCapture.add")}
        </Button>
      </div>
    </Modal>
  );
}
