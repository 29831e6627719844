import { render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useInterfaceStore } from "../app/stores/interfaceStore";
import { DialogOverlays } from "../app/ui/DialogOverlays";
import { openDialog, registerDialogs, registeredDialogs } from "../app/ui/dialogRegistry";
import { panelFor } from "../app/ui/panelRegistry";
import { installPanels } from "./install";

installPanels();
const installed = registeredDialogs();

afterEach(() => registerDialogs(installed));

describe("the panels handed to the shell", () => {
  it("registers the panels the docks and the editor area look up", () => {
    for (const id of ["home", "preferences", "files", "outline", "tasks"]) expect(panelFor(id)?.id).toBe(id);
    expect(panelFor("no-such-panel")).toBeNull();
  });

  it.each([
    ["trash", "trashOpen"],
    ["history", "historyOpen"],
    ["shortcuts", "shortcutsOpen"],
    ["health", "healthOpen"],
    ["insights", "insightsOpen"],
    ["graph", "graphOpen"],
    ["taskHub", "taskHubOpen"],
    ["quickCapture", "quickCaptureOpen"],
    ["today", "todayOpen"],
    ["feedback", "feedbackOpen"],
  ] as const)("opens %s through openDialog", (id, flag) => {
    useInterfaceStore.setState({ [flag]: false });
    openDialog(id);
    expect(useInterfaceStore.getState()[flag]).toBe(true);
    useInterfaceStore.setState({ [flag]: false });
  });

  it("refuses an unknown id and a dialog that opens only with its subject", () => {
    expect(() => openDialog("nothing")).toThrow('no dialog opens as "nothing"');
    expect(() => openDialog("moveTo")).toThrow('no dialog opens as "moveTo"');
    expect(() => openDialog("imageViewer")).toThrow('no dialog opens as "imageViewer"');
  });
});

describe("the dialog layer", () => {
  it("draws the registered dialogs in their order, each while it chooses to", () => {
    registerDialogs([
      { id: "a", overlay: () => <p>first</p> },
      { id: "b", overlay: () => null },
      { id: "c", overlay: () => <p>third</p> },
    ]);
    render(<DialogOverlays />);
    expect(screen.getAllByText(/first|third/).map((p) => p.textContent)).toEqual(["first", "third"]);
  });
});
