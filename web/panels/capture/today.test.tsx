import { act, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { useIndexStore } from "../../app/stores/indexStore";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import { useNotesStore } from "../../app/stores/notesStore";
import { fakeCore } from "../../app/testing/fakeCore";
import { defaultConfig } from "../../app/core/appConfig";
import { useConfigStore } from "../../app/stores/configStore";
import { TodayDialog } from "./TodayDialog";

describe("the today dialog", () => {
  beforeEach(() => {
    const core = fakeCore();
    core.override = (cmd) => (cmd === "tasks_scan_vault" ? [] : undefined);
    useIndexStore.setState({ notes: [], notesMap: new Map() });
    useInterfaceStore.getState().setTodayOpen(true);
  });

  it("shows the placeholders of empty sections, and closes when a note opens", async () => {
    render(<TodayDialog />);
    const dialog = screen.getByRole("dialog", { name: "Today" });
    expect(dialog.querySelector(".qm-today-dialog-capture [data-capture-input]")).not.toBeNull();
    await screen.findByText("Nothing open. Enjoy the quiet.");
    const placeholders = [...dialog.querySelectorAll(".qm-today-empty")].map((p) => p.textContent);
    expect(placeholders).toEqual(["Tasks Nothing open. Enjoy the quiet.", "Look back Notes return here after a few weeks."]);
    act(() => useNotesStore.setState({ activeRel: "Plan.md" }));
    expect(useInterfaceStore.getState().todayOpen).toBe(false);
    expect(screen.queryByRole("dialog", { name: "Today" })).toBeNull();
  });

  it("titles its sections in the interface language", async () => {
    useConfigStore.setState({ config: { ...defaultConfig, ui: { ...defaultConfig.ui, language: "id" } }, loaded: true });
    render(<TodayDialog />);
    const dialog = await screen.findByRole("dialog");
    await screen.findByText("Tugas");
    const titles = [...dialog.querySelectorAll(".qm-today-empty strong")].map((p) => p.textContent);
    expect(titles).toEqual(["Tugas", "Kilas balik"]);
    useConfigStore.setState({ config: defaultConfig });
  });
});
