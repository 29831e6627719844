export type ImageSource =
  | { kind: "inline" | "remote"; url: string; more: false }
  | { kind: "local"; url: string; path: string; more: boolean };

function decodeEscapes(path: string): string {
  if (!/%[0-9A-Fa-f]{2}/.test(path)) return path;
  try {
    return decodeURIComponent(path);
  } catch {
    return path;
  }
}

function rootCandidate(path: string): string | null {
  const segs = path.replace(/^\/+/, "").split("/").filter((s) => s !== "" && s !== ".");
  return segs.includes("..") ? null : segs.join("/");
}

function noteCandidate(path: string, noteRel: string): string {
  let decoded = path;
  try {
    decoded = decodeURIComponent(path);
  } catch {
    // kept as it is
  }
  const folder = noteRel.split("/").slice(0, -1);
  for (const seg of decoded.split("/")) {
    if (seg === "" || seg === ".") continue;
    if (seg === "..") folder.pop();
    else folder.push(seg);
  }
  return folder.join("/");
}

/**
 * Where an image of a note is shown from. Inline and web sources are used as they are (the
 * policy keeps web images from loading); paths are tried inside the vault, relative to the note
 * and from the root, and `attempt` picks the next candidate after a failed load.
 */
export function resolveImageSource(
  src: string,
  vaultRoot: string | null,
  noteRel: string | null,
  attempt: number,
  toUrl: (absPath: string) => string,
): ImageSource | null {
  if (!src) return null;
  if (src.startsWith("data:")) return { kind: "inline", url: src, more: false };
  if (/^https?:\/\//i.test(src)) return { kind: "remote", url: src, more: false };
  const path = decodeEscapes(src.replace(/\\/g, "/"));
  const fromRoot = rootCandidate(path);
  const fromNote = noteRel !== null ? noteCandidate(path, noteRel) : null;
  const ordered = /^\.\.?\//.test(path) ? [fromNote, fromRoot] : [fromRoot, fromNote];
  const candidates: string[] = [];
  for (const c of ordered) if (c && !candidates.includes(c)) candidates.push(c);
  if (!candidates.length || !vaultRoot) return null;
  const index = Math.min(attempt, candidates.length - 1);
  const root = vaultRoot.replace(/\\/g, "/").replace(/\/+$/, "");
  const abs = `${root}/${candidates[index]}`;
  return { kind: "local", url: toUrl(abs), path: candidates[index], more: index < candidates.length - 1 };
}

const kMaxSide = 2560;

function isKnownImage(b: Uint8Array): boolean {
  if (b.length < 12) return false;
  const at = (i: number, ...v: number[]) => v.every((x, j) => b[i + j] === x);
  return at(0, 137, 80, 78, 71) || at(0, 255, 216, 255) || at(0, 71, 73, 70) || (at(0, 82, 73, 70, 70) && at(8, 87, 69, 66, 80));
}

/** The name and bytes to store for a pasted, dropped or picked image; other formats become JPEG. */
export async function prepareImageFile(file: Blob & { name?: string }, fallbackName: string): Promise<{ name: string; bytes: Uint8Array }> {
  let name = (file.name ?? "").split(/[/\\]/).pop() ?? "";
  name = name.split("?")[0].trim();
  if (!name || name.startsWith(".")) name = fallbackName;
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (isKnownImage(bytes)) return { name, bytes };
  try {
    const bitmap = await createImageBitmap(file);
    const scale = Math.min(1, kMaxSide / Math.max(bitmap.width, bitmap.height));
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, Math.round(bitmap.width * scale));
    canvas.height = Math.max(1, Math.round(bitmap.height * scale));
    const ctx = canvas.getContext("2d");
    if (!ctx) throw new Error("no canvas");
    ctx.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.9));
    if (!blob) throw new Error("encoding failed");
    const slash = name.lastIndexOf("/");
    const dot = name.lastIndexOf(".");
    const stem = dot > slash ? name.slice(0, dot) : name;
    return { name: `${stem}.jpg`, bytes: new Uint8Array(await blob.arrayBuffer()) };
  } catch {
    return { name, bytes };
  }
}
