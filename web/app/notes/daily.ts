import { errorText } from "../core/appError";
import { commands } from "../core/commands";
import { translate } from "../i18n/translate";
import { useConfigStore } from "../stores/configStore";
import { useIndexStore } from "../stores/indexStore";
import { addToast } from "../stores/interfaceStore";
import { openNote } from "./openNote";
import { refreshTree } from "./vaultChange";

// Today's note. The daily-note layout and templates belong to the writing statistics module;
// it registers its `ensureDailyNote` here. Until then a daily note is "<folder>/<date>.md".

export type EnsureDailyNote = (dateKey: string) => Promise<{ rel: string; created: boolean; template?: string }>;

export function todayKey(now = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

let ensure: EnsureDailyNote = async (dateKey) => {
  const folder = useConfigStore.getState().config.editor.dailyNoteFolder.replace(/^\/+|\/+$/g, "");
  const rel = folder ? `${folder}/${dateKey}.md` : `${dateKey}.md`;
  const [exists] = await commands.pathsExist([rel]);
  if (exists) return { rel, created: false };
  if (folder) await commands.folderEnsure(folder);
  await commands.noteCreateExact(rel, `# ${dateKey}\n`);
  return { rel, created: true };
};

export function registerEnsureDailyNote(next: EnsureDailyNote): void {
  ensure = next;
}

export async function openDailyNote(dateKey = todayKey()): Promise<void> {
  try {
    const { rel, created, template } = await ensure(dateKey);
    if (created) await refreshTree();
    await openNote(rel);
    if (created) {
      useIndexStore.getState().scheduleRefresh(200);
      addToast({
        title: translate("toasts.notes.dailyCreated", { date: dateKey }),
        description: template ? translate("toasts.notes.dailyTemplate", { template }) : undefined,
        variant: "success",
      });
    }
  } catch (error) {
    addToast({ title: translate("toasts.notes.dailyFailed"), description: errorText(error, translate), variant: "danger" });
  }
}

export const createDailyNote = () => openDailyNote();
