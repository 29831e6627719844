import { useState } from "react";
import { errorText } from "../../core/appError";
import { translate } from "../../i18n/translate";
import { useI18n } from "../../i18n/useI18n";
import { editNote } from "../../actions/saving";
import { refreshTree } from "../../actions/vaultChange";
import { ensureDailyNote } from "../../actions/dailyNote";
import { localDateKey } from "../../model/dates";
import { countWords } from "../../model/words";
import { add } from "../../stores/writingStatsStore";
import { useIndexStore } from "../../stores/indexStore";
import { addToast } from "../../stores/interfaceStore";

/** Appends a captured line to today's note; the note's own save path keeps open edits. */
export async function appendCapture(text: string): Promise<boolean> {
  const line = text.trim();
  if (!line) return false;
  try {
    const { rel, created } = await ensureDailyNote(localDateKey());
    if (created) await refreshTree();
    const ok = await editNote(rel, (body) => `${body}${body === "" || body.endsWith("\n") ? "" : "\n"}- ${line}\n`);
    if (!ok) throw new Error(translate("home.widgets.captureFailed"));
    add(countWords(line));
    useIndexStore.getState().scheduleRefresh(200, [rel]);
    addToast({ title: translate("home.widgets.captureAdded"), variant: "success" });
    return true;
  } catch (error) {
    addToast({ title: translate("home.widgets.captureFailed"), description: errorText(error, translate), variant: "danger" });
    return false;
  }
}

export function CaptureWidget() {
  const { t } = useI18n();
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const submit = async () => {
    if (busy || !text.trim()) return;
    setBusy(true);
    if (await appendCapture(text)) setText("");
    setBusy(false);
  };
  return (
    <form
      className="qm-capture"
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <textarea
        className="qm-capture__input"
        rows={2}
        value={text}
        placeholder={t("home.widgets.capturePlaceholder")}
        aria-label={t("home.widgets.capturePlaceholder")}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
            e.preventDefault();
            void submit();
          }
        }}
      />
      <button type="submit" className="qm-home-btn qm-home-btn--primary" disabled={busy || !text.trim()}>
        {t("home.widgets.captureAdd")}
      </button>
    </form>
  );
}
