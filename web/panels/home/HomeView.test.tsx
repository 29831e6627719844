import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { useLayoutStore } from "../../app/stores/layoutStore";
import { defaultSections } from "../../app/model/sections";
import { useIndexStore } from "../../app/stores/indexStore";
import { fakeCore } from "../../app/testing/fakeCore";
import { HomeView } from "./HomeView";

const entry = (rel: string, title: string, updatedMs: number) => ({
  rel, title, icon: null, tags: [], aliases: [], links: [], headings: [], tasksDone: 0, tasksTotal: 0, words: 40, blank: false, updatedMs, size: 10,
});

describe("Home", () => {
  beforeEach(() => {
    const core = fakeCore({ "Plan.md": "# Plan\n\nShip it.\n", "Ideas/Other.md": "Other text\n" });
    core.override = (cmd) => (cmd === "tasks_scan_vault" ? [] : undefined);
    useLayoutStore.setState({ sections: defaultSections(), homeSnap: true });
    const notes = [entry("Plan.md", "Plan", 2), entry("Ideas/Other.md", "Other", 1)];
    useIndexStore.setState({ notes, notesMap: new Map(notes.map((n) => [n.rel, n])) });
  });

  it("adds a note card from the dialog and takes it off again with Enter", async () => {
    render(<HomeView />);
    expect(document.querySelectorAll("[data-widget]")).toHaveLength(5);
    fireEvent.click(screen.getAllByRole("button", { name: "Edit Home" })[0]);
    fireEvent.click(screen.getByRole("button", { name: "Add note card…" }));
    const search = screen.getByRole("combobox", { name: "Search notes" });
    fireEvent.change(search, { target: { value: "pla" } });
    await act(async () => fireEvent.keyDown(search, { key: "Enter" }));
    expect(document.querySelector('[data-widget="note:Plan.md"]')).not.toBeNull();
    expect(screen.queryByRole("dialog", { name: "Add note card to Home" })).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Add note card…" }));
    const again = screen.getByRole("combobox", { name: "Search notes" });
    fireEvent.change(again, { target: { value: "pla" } });
    await act(async () => fireEvent.keyDown(again, { key: "Enter" }));
    expect(document.querySelector('[data-widget="note:Plan.md"]')).toBeNull();
  });

  it("lists in the tray only the widgets not on Home", () => {
    render(<HomeView />);
    fireEvent.click(screen.getAllByRole("button", { name: "Edit Home" })[0]);
    const tray = screen.getByRole("region", { name: "Add to Home" });
    expect([...tray.querySelectorAll(".qm-home-chip")].map((b) => b.textContent)).toEqual([" Add note card…", " Graph", " Tagsin left panel"]);
  });

  it("shows the tip on the first two visits only, counting each shown Home once", () => {
    localStorage.setItem("quillmere_home_visits", "not a number");
    const tip = () => screen.queryByRole("note");
    for (const expected of [true, true, false]) {
      const view = render(<HomeView />);
      expect(tip() !== null).toBe(expected);
      view.unmount();
    }
    expect(localStorage.getItem("quillmere_home_visits")).toBe("3");
  });
});
