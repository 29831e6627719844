import { setFrontmatterValue } from "../frontmatter";
import { editorHost } from "../host";
import { headerHost } from "./headerHost";
import { headerText } from "./headerText";

/** Whether the note's front matter keeps its checklist out of the task list. */
export const checklistHidden = (data: Record<string, unknown>) => data.tasks === "hidden";

/** Takes the note's checklist out of the task list or brings it back, and says which. */
export async function setChecklistHidden(rel: string, hidden: boolean): Promise<void> {
  const ok = await headerHost()
    .editNote(rel, (text) => setFrontmatterValue(text, "tasks", hidden ? "hidden" : null))
    .catch(() => false);
  if (!ok) {
    editorHost().toast("danger", headerText("checklistFailed"));
    return;
  }
  headerHost().refreshIndex(50);
  editorHost().toast("info", headerText(hidden ? "checklistHidden" : "checklistBack"));
}
