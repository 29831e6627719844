import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { registerPanels } from "../../ui/panelRegistry";
import type { SectionRecord } from "../../model/sections";
import { resetAfterStart } from "./afterStart";
import { SectionBody } from "./SidePanel";

const section = (id: string): SectionRecord => ({ id, title: id, icon: "", panel: "left", order: 0, collapsed: false });
const nextTask = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

beforeEach(() => {
  resetAfterStart();
  registerPanels(["files", "outline", "tags"].map((id) => ({ id, title: id, body: () => <p>{`${id} body`}</p> })));
});
afterEach(() => {
  cleanup();
  registerPanels([]);
});

describe("side sections at start", () => {
  it("draws the file tree with the workbench and the other sections on the next task", async () => {
    render(
      <>
        <SectionBody section={section("files")} />
        <SectionBody section={section("outline")} />
      </>,
    );
    expect(screen.getByText("files body")).toBeTruthy();
    expect(screen.queryByText("outline body")).toBeNull();
    await nextTask();
    expect(screen.getByText("outline body")).toBeTruthy();
  });

  it("draws a section opened after the start at once", async () => {
    render(<SectionBody section={section("outline")} />);
    await nextTask();
    render(<SectionBody section={section("tags")} />);
    expect(screen.getByText("tags body")).toBeTruthy();
  });
});
