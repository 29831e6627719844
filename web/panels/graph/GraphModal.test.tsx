import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { buildLinkResolver } from "../../app/model/resolver";
import { useIndexStore } from "../../app/stores/indexStore";
import { useNotesStore } from "../../app/stores/notesStore";
import GraphModal from "./GraphModal";
import { graphPrefsKey } from "./graphPrefs";

// The dialog's texts and controls over a small index; the canvas itself draws nothing in jsdom.

const entry = (rel: string, links: string[] = [], tags: string[] = []) => ({
  rel,
  title: "",
  icon: null,
  tags,
  aliases: [],
  links: links.map((target) => ({ target, kind: "wiki" as const })),
  headings: [],
  tasksDone: 0,
  tasksTotal: 0,
  words: 12,
  blank: false,
  updatedMs: 1,
  size: 10,
});

function setNotes(notes: ReturnType<typeof entry>[]) {
  useIndexStore.setState({ notes, notesMap: new Map(notes.map((n) => [n.rel, n])), resolver: buildLinkResolver(notes) });
}

describe("the graph dialog", () => {
  beforeEach(() => {
    localStorage.clear();
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    useNotesStore.setState({ activeRel: null });
  });

  it("folds a legend of eleven folders into seven entries and Other, and counts notes, links and unlinked ones", () => {
    // Folder f0 holds the most notes, f10 the fewest; one note at the root has no links.
    const notes = Array.from({ length: 11 }, (_, f) => Array.from({ length: 12 - f }, (_, i) => entry(`f${f}/n${i}.md`, i > 0 ? [`f${f}/n${i - 1}`] : []))).flat();
    setNotes([...notes, entry("Lone.md")]);
    render(<GraphModal isOpen onClose={() => {}} />);
    const legend = screen.getByRole("list", { name: "Legend" });
    expect([...legend.querySelectorAll("li")].map((li) => li.textContent)).toEqual(["f0", "f1", "f2", "f3", "f4", "f5", "f6", "Other (+4)"]);
    expect(screen.getByText("78 notes · 66 links · 1 unlinked")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Unlinked" }));
    expect(screen.getByText("77 notes · 66 links")).toBeTruthy();
    expect(JSON.parse(localStorage.getItem(graphPrefsKey)!)).toMatchObject({ orphans: false, scope: "vault" });
  });

  it("announces tag matches, and in the local scope without an open note shows the whole vault", () => {
    setNotes([entry("a.md", ["b"], ["work"]), entry("b.md", [], ["work/q1"]), entry("c.md", ["a"], ["workshop"]), entry("d.md")]);
    localStorage.setItem(graphPrefsKey, JSON.stringify({ scope: "local", depth: 7 }));
    render(<GraphModal isOpen onClose={() => {}} />);
    expect(screen.getByText("4 notes · 2 links · 1 unlinked")).toBeTruthy();
    expect(screen.getByRole("radio", { name: "2" }).getAttribute("aria-checked")).toBe("true");

    fireEvent.change(screen.getByRole("searchbox", { name: "Find a note in the graph" }), { target: { value: "#work" } });
    expect(screen.getByText("2 matches")).toBeTruthy();
    fireEvent.change(screen.getByRole("searchbox", { name: "Find a note in the graph" }), { target: { value: "#nothing" } });
    expect(screen.getByText("No match")).toBeTruthy();
  });

  it("says there is nothing to map in an empty vault", () => {
    setNotes([]);
    render(<GraphModal isOpen onClose={() => {}} />);
    expect(screen.getByText("Nothing to map yet.")).toBeTruthy();
  });
});
