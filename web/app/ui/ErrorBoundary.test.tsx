import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ErrorBoundary } from "./ErrorBoundary";
import { defaultPlatformInfo, setPlatformInfo } from "../stores/platformInfo";

// The crash screen's way back: the stores outlive the crashed components, so "Try again" draws
// the interface again from them, and "Reload" writes what they hold before the page goes.

let broken = true;
function Fragile({ text }: { text: string }) {
  if (broken) throw new Error("removeChild went wrong");
  return <p>{text}</p>;
}

beforeEach(() => {
  broken = true;
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe("the crash screen", () => {
  it("in the frameless desktop window has a strip to move the window and its controls", () => {
    setPlatformInfo({ ...defaultPlatformInfo, os: "linux" });
    render(
      <ErrorBoundary>
        <Fragile text="unsaved words" />
      </ErrorBoundary>,
    );
    const strip = screen.getByRole("alert").querySelector(".qm-window-strip");
    expect(strip?.hasAttribute("data-korvane-drag-region")).toBe(true);
    expect(screen.getByRole("button", { name: "Close window" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Minimize window" })).toBeTruthy();
    setPlatformInfo(defaultPlatformInfo);
  });

  it("draws the interface again on Try again, with what the parent still holds", () => {
    render(
      <ErrorBoundary>
        <Fragile text="unsaved words" />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("alert").textContent).toContain("removeChild went wrong");
    broken = false;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByText("unsaved words")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("writes the unsaved edits before reloading", async () => {
    const order: string[] = [];
    const saveUnsaved = vi.fn(async () => {
      order.push("save");
      return true;
    });
    const reload = vi.fn(() => order.push("reload"));
    render(
      <ErrorBoundary saveUnsaved={saveUnsaved} reload={reload}>
        <Fragile text="x" />
      </ErrorBoundary>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Reload" }));
    await waitFor(() => expect(reload).toHaveBeenCalled());
    expect(order).toEqual(["save", "reload"]);
  });

  it("stays when the edits could not be written, says so, and reloads only when asked again", async () => {
    const saveUnsaved = vi.fn().mockResolvedValueOnce(false).mockRejectedValueOnce(new Error("disk full"));
    const reload = vi.fn();
    render(
      <ErrorBoundary saveUnsaved={saveUnsaved} reload={reload}>
        <Fragile text="x" />
      </ErrorBoundary>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Reload" }));
    await screen.findByText(/could not be saved/);
    expect(reload).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Reload anyway" }));
    expect(reload).toHaveBeenCalledTimes(1);
    expect(saveUnsaved).toHaveBeenCalledTimes(1);
  });
});
