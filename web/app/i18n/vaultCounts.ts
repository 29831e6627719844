import type { VaultInfo } from "../core/records";
import { treeCounts, type TreeNodeLike } from "../model/treeRules";
import { plural, translate, type Language } from "./translate";

/**
 * "20 notes · 7 folders" for the vault as it stands: counted from the tree the interface holds,
 * which follows every change, and from what the core said at opening only until the tree is in.
 */
export function vaultCountsText(key: string, tree: TreeNodeLike | null, vault: Pick<VaultInfo, "noteCount" | "folderCount"> | null, language?: Language): string {
  const counts = tree ? treeCounts(tree) : { notes: vault?.noteCount ?? 0, folders: vault?.folderCount ?? 0 };
  return translate(
    key,
    { notes: plural("common.note", counts.notes, undefined, language), folders: plural("common.folder", counts.folders, undefined, language) },
    language,
  );
}
