import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "../shell";
import { defaultConfig } from "../core/appConfig";
import { useConfigStore } from "../stores/configStore";
import { useIndexStore } from "../stores/indexStore";
import { useInterfaceStore } from "../stores/interfaceStore";
import { initialNotesState, useNotesStore } from "../stores/notesStore";
import { useTabsStore } from "../stores/tabsStore";
import { fakeVault, indexEntry } from "../testing/fakeVault";
import { reorganiseDailyNotes } from "./daily";
import { openNote } from "./openNote";
import { resetSavingForTests } from "./saving";

const toasts = () => useInterfaceStore.getState().toasts;

beforeEach(() => {
  useNotesStore.setState(initialNotesState());
  useInterfaceStore.getState().reset();
  useIndexStore.getState().reset();
  useTabsStore.getState().reset();
  useConfigStore.setState({
    config: { ...defaultConfig, editor: { ...defaultConfig.editor, dailyNoteFolder: " /Journal/ " } },
    loaded: true,
    saveDisabled: true,
  });
  resetSavingForTests();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => setTransport(null));

function reorganisingVault(answer: { moved: { from: string; to: string }[]; skipped: string[] } | Error) {
  const vault = fakeVault({
    "Journal/2025-03-07.md": "day\n",
    "Journal/2025-03-08.md": "next\n",
    "Plan.md": "see [day](Journal/2025-03-07.md)\n",
  });
  vault.index = [indexEntry("Journal/2025-03-07.md"), indexEntry("Journal/2025-03-08.md"), indexEntry("Plan.md", [["Journal/2025-03-07.md", "md"]])];
  const entries = vault.override!;
  vault.override = (cmd, args) => {
    if (cmd !== "daily_notes_reorganise") return entries(cmd, args);
    expect(args.folder).toBe("Journal");
    if (answer instanceof Error) throw { code: "io_error", message: answer.message };
    for (const { from, to } of answer.moved) {
      vault.files.set(to, vault.files.get(from)!);
      vault.files.delete(from);
    }
    return answer;
  };
  return vault;
}

describe("reorganising daily notes", () => {
  it("follows every move in tabs and the open note, relinks, and says what was left", async () => {
    const vault = reorganisingVault({
      moved: [{ from: "Journal/2025-03-07.md", to: "Journal/2025/03/07.md" }],
      skipped: ["Journal/2025-03-08.md"],
    });
    await openNote("Journal/2025-03-07.md");
    expect(await reorganiseDailyNotes()).toBe(1);
    expect(useNotesStore.getState().activeRel).toBe("Journal/2025/03/07.md");
    expect(useTabsStore.getState().tabs).toEqual(["Journal/2025/03/07.md"]);
    expect(vault.files.get("Plan.md")).toBe("see [day](Journal/2025/03/07.md)\n");
    expect(toasts().at(-1)).toMatchObject({
      title: "Moved 1 daily notes into year and month folders",
      description: "1 left where they were because that date already has a note",
      variant: "warning",
    });
  });

  it.each([
    ["nothing to move", { moved: [], skipped: [] }, 0, { title: "No daily notes to move", variant: "success" }],
    ["a failing command", new Error("disk gone"), null, { title: "Could not reorganise daily notes", variant: "danger" }],
  ] as const)("reports %s", async (_, answer, result, toast) => {
    reorganisingVault(answer instanceof Error ? answer : { moved: [...answer.moved], skipped: [...answer.skipped] });
    expect(await reorganiseDailyNotes()).toBe(result);
    expect(toasts().at(-1)).toMatchObject(toast);
  });
});
