import { editorHost, type LinkMode } from "./host";
import { t } from "./strings";

const kExternal = /^(?:https?|mailto|tel):/i;

function folderOf(rel: string | null): string {
  if (!rel) return "";
  const i = rel.lastIndexOf("/");
  return i < 0 ? "" : rel.slice(0, i);
}

function errorText(err: unknown): string {
  if (err && typeof err === "object" && "message" in err) return String((err as { message: unknown }).message);
  return String(err);
}

function refreshIndexSoon(): void {
  setTimeout(() => editorHost().refreshIndex(), 200);
}

/** Opens the linked note, jumping to its heading; a wiki link to a missing note creates it. */
export async function openLinkTarget(target: string, mode: LinkMode, fromRel: string | null, heading = ""): Promise<void> {
  const host = editorHost();
  const rel = host.resolveLink(target, mode, fromRel);
  if (rel) {
    host.openNote(rel);
    if (heading.trim()) host.setPendingHeading(rel, heading.trim());
    return;
  }
  if (mode === "md") {
    host.toast("warning", t("linkedNoteNotFound"), target);
    return;
  }
  try {
    if (target.includes("/")) {
      // A path-like target names a place under the vault root, not beside the linking note.
      const parts = target.replace(/\\/g, "/").split("/").filter((p) => p !== "");
      const name = host.sanitizeNoteName(parts.pop() ?? "Untitled") + ".md";
      const folder = parts.join("/");
      if (folder) await host.folderEnsure(folder);
      const path = folder ? `${folder}/${name}` : name;
      try {
        await host.noteCreateExact(path, "");
      } catch (err) {
        if (!isAlreadyExists(err)) throw err;
      }
      await host.refreshTree();
      host.openNote(path);
      refreshIndexSoon();
    } else {
      await host.createNote(folderOf(fromRel), host.sanitizeNoteName(target));
      refreshIndexSoon();
    }
  } catch (err) {
    host.toast("danger", t("createNoteFailed"), errorText(err));
  }
}

function isAlreadyExists(err: unknown): boolean {
  const code = err && typeof err === "object" && "code" in err ? String((err as { code: unknown }).code) : "";
  return code === "already_exists";
}

/** Opens a web, mail or telephone address in the system's handler; anything else is refused. */
export async function openExternalUrl(url: string): Promise<boolean> {
  if (!kExternal.test(url)) return false;
  try {
    await editorHost().openUrl(url);
    return true;
  } catch (err) {
    editorHost().toast("danger", t("openLinkFailed"), errorText(err));
    return false;
  }
}

/** Follows a Markdown link's address; answers whether it was handled. */
export function openLinkHref(href: string, fromRel: string | null): boolean {
  if (kExternal.test(href)) {
    void openExternalUrl(href);
    return true;
  }
  const m = /^([^#]*\.md)(?:#(.*))?$/i.exec(href);
  if (!m || /^[a-z][a-z0-9+.-]*:/i.test(href)) return false;
  let heading = m[2] ?? "";
  try {
    heading = decodeURIComponent(heading);
  } catch {
    // A malformed escape: the fragment stands as written.
  }
  void openLinkTarget(m[1], "md", fromRel, heading.replace(/-/g, " "));
  return true;
}
