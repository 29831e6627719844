import { setFrontmatterValue } from "../frontmatter";
import { editorHost } from "../host";
import { prepareImageFile } from "../imageSource";
import { kCoverKeys } from "./cover";
import { headerHost } from "./headerHost";

// Choosing, storing and removing a note's cover image. The image goes to the vault's
// attachments; the note only records its path in the front matter.

const kPickTimeoutMs = 60_000;
const kFocusGraceMs = 1_000;

/** Opens the system's file chooser for one image; nothing when it is cancelled or abandoned. */
export function pickImageFile(): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = "image/*";
    input.style.display = "none";
    let done = false;
    let focusTimer: ReturnType<typeof setTimeout> | undefined;
    const finish = (file: File | null) => {
      if (done) return;
      done = true;
      clearTimeout(focusTimer);
      clearTimeout(limit);
      window.removeEventListener("focus", onFocus);
      input.remove();
      resolve(file);
    };
    // Browsers do not always report a cancelled dialog; the window getting the focus back
    // without a choice for a second counts as one.
    const onFocus = () => {
      clearTimeout(focusTimer);
      focusTimer = setTimeout(() => finish(input.files?.[0] ?? null), kFocusGraceMs);
    };
    const limit = setTimeout(() => finish(null), kPickTimeoutMs);
    input.addEventListener("change", () => finish(input.files?.[0] ?? null));
    input.addEventListener("cancel", () => finish(null));
    window.addEventListener("focus", onFocus);
    document.body.append(input);
    input.click();
  });
}

/** Stores the file as the note's cover; the stored path, or null when the note changed meanwhile. */
export async function setNoteCover(rel: string, file: Blob & { name?: string }): Promise<string | null> {
  const { name, bytes } = await prepareImageFile(file, "cover.png");
  const path = await editorHost().attachmentSave(name, bytes);
  if (editorHost().activeNoteRel() !== rel) return null;
  const ok = await headerHost().editNote(rel, (text) => setFrontmatterValue(text, "cover", path));
  if (!ok) throw new Error("the note could not be saved");
  headerHost().refreshIndex(50);
  return path;
}

/** Removes `cover` and its older names; whether the note changed. */
export async function removeNoteCover(rel: string): Promise<boolean> {
  if (editorHost().activeNoteRel() !== rel) return false;
  let changed = false;
  const ok = await headerHost().editNote(rel, (text) => {
    const next = kCoverKeys.reduce((t, key) => setFrontmatterValue(t, key, null), text);
    changed = next !== text;
    return next;
  });
  if (ok && changed) headerHost().refreshIndex(50);
  return ok && changed;
}
