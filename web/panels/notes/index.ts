import { createElement } from "react";
import { SECTION_REGISTRY } from "../../app/model/sections";
import type { PanelContribution } from "../../app/ui/contribution";
import { NotesDashboard } from "./NotesDashboard";

export const notesPanel: PanelContribution = {
  id: "notes",
  title: SECTION_REGISTRY.notes.title,
  body: (placement) => createElement(NotesDashboard, { roomy: placement === "home" }),
};
