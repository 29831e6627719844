import type { IndexEntry } from "../core/records";
import { fakeCore, type FakeCore } from "./fakeCore";

// A fake core that also knows folders and answers the entry commands as the real one does: a
// move never replaces what is at the destination, and the batch commands stop at the first
// entry they cannot handle, keeping what they already did.

export interface FakeVault extends FakeCore {
  folders: Set<string>;
  /** Index entries the next `index_delta` answers in full. */
  index: IndexEntry[];
}

const fail = (code: string, message = code) => {
  throw { code, message };
};
const isUnder = (rel: string, prefix: string) => rel === prefix || rel.startsWith(`${prefix}/`);
const name = (rel: string) => rel.split("/").pop() ?? rel;

export function indexEntry(rel: string, links: [string, "wiki" | "md"][] = []): IndexEntry {
  return {
    rel,
    title: name(rel).replace(/\.md$/, ""),
    tags: [],
    aliases: [],
    links: links.map(([target, kind]) => ({ target, kind })),
    headings: [],
    tasksDone: 0,
    tasksTotal: 0,
    words: 0,
    blank: false,
    updatedMs: 0,
    size: 0,
  };
}

export function fakeVault(files: Record<string, string>, folders: string[] = []): FakeVault {
  const vault = fakeCore(files) as FakeVault;
  vault.folders = new Set(folders);
  vault.index = [];
  const exists = (rel: string) =>
    vault.files.has(rel) || vault.folders.has(rel) || [...vault.files.keys()].some((f) => f.startsWith(`${rel}/`));

  const moveOne = (rel: string, dest: string) => {
    if (!exists(rel)) fail("not_found", `Source does not exist: ${rel}`);
    if (dest && !exists(dest)) fail("not_found", `Destination folder does not exist: ${dest}`);
    const target = dest ? `${dest}/${name(rel)}` : name(rel);
    if (exists(target)) fail("conflict", "A file with this name already exists in destination");
    for (const [path, text] of [...vault.files]) {
      if (!isUnder(path, rel)) continue;
      vault.files.delete(path);
      vault.files.set(target + path.slice(rel.length), text);
    }
    for (const folder of [...vault.folders]) {
      if (!isUnder(folder, rel)) continue;
      vault.folders.delete(folder);
      vault.folders.add(target + folder.slice(rel.length));
    }
    return { rel: target, name: name(rel), parentRel: dest };
  };
  const deleteOne = (rel: string) => {
    if (!exists(rel)) fail("not_found", `Target does not exist: ${rel}`);
    for (const path of [...vault.files.keys()]) if (isUnder(path, rel)) vault.files.delete(path);
    for (const folder of [...vault.folders]) if (isUnder(folder, rel)) vault.folders.delete(folder);
  };

  vault.override = (cmd, args) => {
    switch (cmd) {
      case "entry_move":
        return moveOne(args.rel as string, args.destFolderRel as string);
      case "entry_move_many":
        return (args.rels as string[]).map((rel) => moveOne(rel, args.destFolderRel as string));
      case "entry_delete":
        deleteOne(args.rel as string);
        return null;
      case "entry_delete_many":
        (args.rels as string[]).forEach(deleteOne);
        return null;
      case "paths_exist":
        return (args.rels as string[]).map(exists);
      case "index_delta":
        return { version: 1, full: true, changed: vault.index, removed: [], capped: false };
      default:
        return undefined;
    }
  };
  return vault;
}
