import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useInterfaceStore } from "../stores/interfaceStore";
import { modalStack } from "../stores/modalStack";
import { ConfirmDialog } from "./ConfirmDialog";
import { Modal } from "./Modal";

const press = (key: string, shiftKey = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key, shiftKey });

function Opener({ label, children }: { label: string; children: (close: () => void) => React.ReactNode }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button onClick={() => setOpen(true)}>open {label}</button>
      <Modal isOpen={open} onClose={() => setOpen(false)} title={label}>
        {children(() => setOpen(false))}
      </Modal>
    </>
  );
}

beforeEach(() => {
  modalStack.clear();
  useInterfaceStore.getState().reset();
});
afterEach(() => vi.useRealTimers());

describe("the modal stack's keys", () => {
  it("closes only the top dialog on Escape and gives the focus back to where it was", async () => {
    render(
      <Opener label="lower">
        {() => (
          <>
            <input aria-label="lower field" />
            <Opener label="upper">{() => <input aria-label="upper field" />}</Opener>
          </>
        )}
      </Opener>,
    );
    screen.getByText("open lower").focus();
    fireEvent.click(screen.getByText("open lower"));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText("lower field")));
    const upperOpener = screen.getByText("open upper");
    upperOpener.focus();
    fireEvent.click(upperOpener);
    await waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText("upper field")));

    press("Escape");
    expect(screen.queryByRole("dialog", { name: "upper" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "lower" })).toBeTruthy();
    expect(document.activeElement).toBe(upperOpener);
    press("Escape");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(screen.getByText("open lower"));
    expect(modalStack.count()).toBe(0);
  });

  it("keeps a dialog that may not close open on Escape and on the scrim, and blocks the one below", async () => {
    const lowerClosed = vi.fn();
    render(
      <>
        <Modal isOpen onClose={lowerClosed} title="lower" />
        <Modal isOpen onClose={() => undefined} title="busy" closeDisabled />
      </>,
    );
    press("Escape");
    const scrim = screen.getByRole("dialog", { name: "busy" }).parentElement!;
    fireEvent.pointerDown(scrim);
    fireEvent.pointerUp(scrim);
    expect(screen.getByRole("dialog", { name: "busy" })).toBeTruthy();
    expect(lowerClosed).not.toHaveBeenCalled();
  });

  it("closes on the scrim only when the press and the release were both on it", () => {
    const closed = vi.fn();
    render(<Modal isOpen onClose={closed} title="d" />);
    const panel = screen.getByRole("dialog");
    const scrim = panel.parentElement!;
    fireEvent.pointerDown(scrim);
    fireEvent.pointerUp(panel);
    expect(closed).not.toHaveBeenCalled();
    fireEvent.pointerDown(scrim);
    fireEvent.pointerUp(scrim);
    expect(closed).toHaveBeenCalledTimes(1);
  });
});

describe("focus inside the top dialog", () => {
  it("wraps Tab and Shift+Tab and pulls the focus back in when it has left", async () => {
    render(
      <>
        <button>outside</button>
        <Modal isOpen onClose={() => undefined} title="d">
          <button>first</button>
          <button disabled>off</button>
          <button style={{ display: "none" }}>hidden</button>
          <button>last</button>
        </Modal>
      </>,
    );
    const first = screen.getByText("first");
    const last = screen.getByText("last");
    // The close button is skipped for the first focus, but Tab still visits it.
    await waitFor(() => expect(document.activeElement).toBe(first));
    const close = screen.getByRole("button", { name: "Close dialog" });
    close.focus();
    press("Tab", true);
    expect(document.activeElement).toBe(last);
    press("Tab");
    expect(document.activeElement).toBe(close);
    screen.getByText("outside").focus();
    press("Tab");
    expect(document.activeElement).toBe(close);
    screen.getByText("outside").focus();
    press("Tab", true);
    expect(document.activeElement).toBe(last);
  });

  it("gives Tab nothing to do in a dialog without controls", async () => {
    render(<Modal isOpen onClose={() => undefined} title="d" showCloseButton={false} />);
    const panel = screen.getByRole("dialog");
    await waitFor(() => expect(document.activeElement).toBe(panel));
    const event = new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true });
    panel.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(panel);
  });
});

describe("the confirmation dialog", () => {
  const ask = (request: Partial<Parameters<ReturnType<typeof useInterfaceStore.getState>["setConfirm"]>[0]>) =>
    act(() => useInterfaceStore.getState().setConfirm({ title: "Sure?", body: "Really.", onConfirm: () => undefined, ...request }));

  it.each([
    ["cancel for a destructive request", { destructive: true }, "button", "Cancel"],
    ["the field when text is required", { requireText: "DELETE" }, "textbox", "Type confirmation"],
    ["confirm otherwise", {}, "button", "Confirm"],
  ])("focuses %s", async (_, request, role, name) => {
    render(<ConfirmDialog />);
    ask(request);
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole(role, { name })));
  });

  it("enables confirm only when the typed text matches, ignoring blanks around it", () => {
    render(<ConfirmDialog />);
    ask({ requireText: "DELETE" });
    const field = screen.getByLabelText("Type confirmation");
    const confirm = screen.getByRole("button", { name: "Confirm" }) as HTMLButtonElement;
    fireEvent.change(field, { target: { value: "delet" } });
    expect(confirm.disabled).toBe(true);
    fireEvent.change(field, { target: { value: "  DELETE " } });
    expect(confirm.disabled).toBe(false);
  });

  it("stays open with the error when confirming fails, and cannot be closed while it runs", async () => {
    let fail!: (error: Error) => void;
    const cancelled = vi.fn();
    render(<ConfirmDialog />);
    ask({ onConfirm: () => new Promise<void>((_, reject) => (fail = reject)), onCancel: cancelled });
    fireEvent.click(screen.getByRole("button", { name: "Confirm" }));
    press("Escape");
    expect(cancelled).not.toHaveBeenCalled();
    await act(async () => fail(new Error("disk full")));
    expect(screen.getByRole("alert").textContent).toBe("disk full");
    expect(useInterfaceStore.getState().confirm).not.toBeNull();
    press("Escape");
    expect(cancelled).toHaveBeenCalledTimes(1);
    expect(useInterfaceStore.getState().confirm).toBeNull();
  });
});
