import { createElement } from "react";
import { SECTION_REGISTRY } from "../../app/model/sections";
import type { TreeNode } from "../../app/stores/notesStore";
import type { PanelContribution } from "../../app/ui/contribution";
import { fileEntryActions, type FileEntryContext } from "./entryActions";
import { FilesPanel } from "./FilesPanel";
import { SearchToggle } from "../search";

export const filesPanel: PanelContribution<TreeNode, FileEntryContext> = {
  id: "files",
  title: SECTION_REGISTRY.files.title,
  body: () => createElement(FilesPanel),
  headerActions: () => createElement(SearchToggle),
  entryActions: fileEntryActions,
};
