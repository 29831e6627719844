import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useNotesStore } from "../../stores/notesStore";
import { useTabsStore } from "../../stores/tabsStore";
import { TabBar, tabKeyTarget } from "./TabBar";

afterEach(() => {
  cleanup();
  useNotesStore.setState({ activeRel: null, activeRaw: null, activeData: {} });
  useTabsStore.setState({ tabs: [], activeTab: null });
});

describe("the tab bar", () => {
  it.each([
    ["ArrowRight", 0, 1],
    ["ArrowRight", 2, 0],
    ["ArrowLeft", 0, 2],
    ["Home", 2, 0],
    ["End", 0, 2],
    ["Enter", 1, null],
  ])("%s from tab %i of three goes to %s", (key, from, to) => expect(tabKeyTarget(key, from, 3)).toBe(to));

  it("draws each tab's note icon, offers to change it, and reveals the note from Note Actions", () => {
    useNotesStore.setState({ activeRel: "Plan.md", activeRaw: "---\nicon: sigil:compass\n---\n", activeData: { icon: "sigil:compass" } });
    useTabsStore.setState({ tabs: ["Plan.md", "Other.md"], activeTab: "Plan.md" });
    render(<TabBar />);
    const tab = screen.getByRole("tab", { name: /Plan/ });
    expect(within(tab).getByRole("img", { name: "Compass" })).toBeTruthy();
    expect(within(tab).getByRole("button", { name: "Select note icon" })).toBeTruthy();

    fireEvent.contextMenu(tab);
    const items = screen.getAllByRole("menuitem").map((item) => item.textContent);
    expect(items.slice(0, 2)).toEqual(["Rename", "Change note icon"]);

    fireEvent.click(screen.getByRole("button", { name: "Note Actions" }));
    expect(screen.getAllByRole("menuitem").map((item) => item.textContent)).toContain("Show in file manager");
  });

  it("names a daily note filed by year and month by its date, and renames its file name", () => {
    useTabsStore.setState({ tabs: ["Daily/2024/05/16.md", "Notes/16.md"], activeTab: "Notes/16.md" });
    render(<TabBar />);
    const daily = screen.getByRole("tab", { name: "2024-05-16" });
    expect(daily.textContent).toContain("2024-05-16");
    expect(screen.getByRole("tab", { name: "16" })).toBeTruthy();

    fireEvent.doubleClick(daily);
    expect((screen.getByDisplayValue("16") as HTMLInputElement).value).toBe("16");
  });
});
