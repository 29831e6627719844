import { invoke } from "../shell";

/** The shell's folder chooser: the chosen folder, or null when the user cancelled. */
export async function chooseFolder(title: string): Promise<string | null> {
  const answer = await invoke<string | string[] | null>("plugin:dialog|open", { directory: true, multiple: false, title });
  if (Array.isArray(answer)) return answer[0] ?? null;
  return typeof answer === "string" && answer ? answer : null;
}
