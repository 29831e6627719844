import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useNotesStore } from "../../stores/notesStore";
import { StatusBar } from "./StatusBar";

afterEach(() => {
  cleanup();
  useNotesStore.setState({ activeRel: null, activeRaw: null });
});

describe("status bar counts", () => {
  it("counts the note's prose, not its front matter, code or spaces", async () => {
    const text = "---\ntitle: Plan\ntags: [a, b]\n---\n# Plan\n\nShip   it.\n\n```\nconst skipped = 1;\n```\n";
    useNotesStore.setState({ activeRel: "Plan.md", activeRaw: text });
    render(<StatusBar />);
    // "#Plan" and "Shipit." once spaces are gone.
    expect(await screen.findByText("12 characters")).toBeTruthy();
    expect(screen.getByText("3 words")).toBeTruthy();
  });
});
