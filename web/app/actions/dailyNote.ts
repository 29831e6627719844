import { isErrorCode, isNotFound } from "../core/appError";
import { commands } from "../core/commands";
import { useConfigStore } from "../stores/configStore";
import { dailyNoteCandidates, normalizeDailyFolder } from "../model/dates";

// Where a daily note lives and what a new one holds.

export interface DailyTemplate {
  id: string;
  name: string;
  category?: string;
  icon?: string;
  fill(date: string, title: string): string;
}

let templates: () => DailyTemplate[] = () => [];

/** The editor's note templates register here; without them a new daily note is a heading. */
export function registerDailyTemplates(source: () => DailyTemplate[]): void {
  templates = source;
}

/** The templates a daily note may start from, as the editor lists them now. */
export const dailyTemplates = (): DailyTemplate[] => templates();

export async function ensureDailyNote(date: string): Promise<{ rel: string; created: boolean; template?: string }> {
  const editor = useConfigStore.getState().config.editor;
  const folder = normalizeDailyFolder(editor.dailyNoteFolder);
  const [nested, flat] = dailyNoteCandidates(date, folder);
  for (const rel of [nested, flat]) {
    try {
      await commands.noteRead(rel);
      return { rel, created: false };
    } catch (error) {
      if (!isNotFound(error)) throw error;
    }
  }
  const parent = nested.slice(0, nested.lastIndexOf("/"));
  if (parent) await commands.folderEnsure(parent);

  let contents = `# ${date}\n\n`;
  let templateName: string | undefined;
  if (editor.dailyNoteTemplate !== "blank") {
    const list = templates();
    const chosen =
      list.find((t) => t.id === editor.dailyNoteTemplate) ?? list.find((t) => t.id === "daily-reflection") ?? list[0];
    if (chosen) {
      contents = chosen.fill(date, date);
      templateName = chosen.name;
    }
  }
  try {
    await commands.noteCreateExact(nested, contents);
  } catch (error) {
    // Another writer made the note first: it is the answer.
    if (isErrorCode(error, "already_exists") || isErrorCode(error, "conflict")) return { rel: nested, created: false };
    throw error;
  }
  return { rel: nested, created: true, template: templateName };
}
