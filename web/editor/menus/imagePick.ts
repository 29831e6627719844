import type { Editor } from "@tiptap/core";
import { editorHost } from "../host";
import { prepareImageFile } from "../imageSource";
import { menuText } from "./strings";

// The slash menu's image item: the system's file dialog on the desktop, a file input in the
// Android web view (which has no dialog of its own), then the picked image into the attachments.

const kImageExtensions = ["png", "jpg", "jpeg", "gif", "webp", "avif", "bmp"];
const kRefocusGraceMs = 1000;
const kPickTimeoutMs = 60_000;

interface MobileBridge {
  copyContentUriToCache?: (uri: string) => unknown;
}

/** A hidden file input; resolves null when the user comes back without choosing. */
export function pickFileFromInput(doc: Document = document): Promise<File | null> {
  return new Promise((resolve) => {
    const input = doc.createElement("input");
    input.type = "file";
    input.accept = "image/*";
    input.hidden = true;
    let done = false;
    const timers: ReturnType<typeof setTimeout>[] = [];
    const finish = (file: File | null) => {
      if (done) return;
      done = true;
      timers.forEach(clearTimeout);
      window.removeEventListener("focus", onFocus);
      input.remove();
      resolve(file);
    };
    // Browsers report no cancel: regaining the focus without a change counts as one.
    const onFocus = () => timers.push(setTimeout(() => finish(null), kRefocusGraceMs));
    input.addEventListener("change", () => finish(input.files?.[0] ?? null));
    window.addEventListener("focus", onFocus);
    timers.push(setTimeout(() => finish(null), kPickTimeoutMs));
    doc.body.append(input);
    input.click();
  });
}

async function pickWithDialog(): Promise<string | null> {
  const path = await editorHost().chooseImageFile(menuText("images"), kImageExtensions);
  if (!path) return null;
  const bridge = (window as unknown as { KorvaneBridge?: MobileBridge }).KorvaneBridge;
  if (typeof bridge?.copyContentUriToCache === "function") {
    const cached = bridge.copyContentUriToCache(path);
    if (typeof cached === "string" && cached) return cached;
  }
  return path;
}

export async function pickAndInsertImage(editor: Editor): Promise<void> {
  const host = editorHost();
  try {
    let rel: string;
    if (host.platform().os === "android") {
      const file = await pickFileFromInput();
      if (!file) return;
      const { name, bytes } = await prepareImageFile(file, "image.png");
      rel = await host.attachmentSave(name, bytes);
    } else {
      const path = await pickWithDialog();
      if (!path) return;
      rel = await host.attachmentImport(path);
    }
    if (editor.isDestroyed) return;
    editor.chain().focus().insertContent({ type: "image", attrs: { src: rel } }).run();
  } catch (err) {
    host.toast("danger", menuText("addImageFailed"), String((err as Error)?.message ?? err));
  }
}
