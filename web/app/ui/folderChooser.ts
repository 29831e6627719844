import { invoke } from "../shell";

// The host's folder chooser and Documents folder, through the built-in dialog and path commands.
// Paths come back in the host's own form; callers normalise them to forward slashes.

/** Resolves to the chosen folder, or null when the user cancelled. */
export async function chooseFolder(title: string, defaultPath?: string): Promise<string | null> {
  const answer = await invoke<unknown>("plugin:dialog|open", {
    options: { directory: true, multiple: false, title, ...(defaultPath ? { defaultPath } : {}) },
  });
  if (typeof answer === "string" && answer !== "") return answer;
  if (Array.isArray(answer) && typeof answer[0] === "string" && answer[0] !== "") return answer[0];
  return null;
}

export function documentsFolder(): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", { directory: "Document" });
}

/** Backslashes to "/", no trailing slash (a bare "/" stays the root). */
export function normaliseFolder(path: string): string {
  const forward = path.trim().replace(/\\/g, "/");
  const trimmed = forward.replace(/\/+$/, "");
  return trimmed === "" && forward.startsWith("/") ? "/" : trimmed;
}
