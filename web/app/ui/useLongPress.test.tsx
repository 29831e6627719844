import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useLongPress } from "./useLongPress";

// jsdom has no pointer events; this carries the one field the hook reads.
class TestPointerEvent extends MouseEvent {
  pointerType: string;
  constructor(type: string, init: PointerEventInit = {}) {
    super(type, init);
    this.pointerType = init.pointerType ?? "";
  }
}
if (!("PointerEvent" in window)) Object.assign(window, { PointerEvent: TestPointerEvent });

function Target({ onLong, onClick }: { onLong: () => void; onClick: () => void }) {
  return (
    <button {...useLongPress(onLong)} onClick={onClick}>
      row
    </button>
  );
}

let onLong: ReturnType<typeof vi.fn<() => void>>;
let onClick: ReturnType<typeof vi.fn<() => void>>;
beforeEach(() => {
  vi.useFakeTimers();
  onLong = vi.fn<() => void>();
  onClick = vi.fn<() => void>();
  render(<Target onLong={onLong} onClick={onClick} />);
});
afterEach(() => vi.useRealTimers());

const row = () => screen.getByText("row");
const down = (pointerType: string, x = 10, y = 10) => fireEvent.pointerDown(row(), { pointerType, clientX: x, clientY: y });

describe("long press", () => {
  it("runs after 500 ms held still by touch, once, and swallows the click that follows", () => {
    down("touch");
    vi.advanceTimersByTime(499);
    expect(onLong).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    fireEvent.contextMenu(row());
    expect(onLong).toHaveBeenCalledTimes(1);
    fireEvent.pointerUp(row());
    fireEvent.click(row());
    expect(onClick).not.toHaveBeenCalled();
    fireEvent.click(row());
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a mouse press", () => down("mouse")],
    ["a touch that moves more than 10 px", () => (down("touch"), fireEvent.pointerMove(row(), { clientX: 10, clientY: 21 }))],
    ["a touch released early", () => (down("touch"), vi.advanceTimersByTime(300), fireEvent.pointerUp(row()))],
  ])("does nothing for %s", (_, act) => {
    act();
    vi.advanceTimersByTime(1_000);
    expect(onLong).not.toHaveBeenCalled();
  });
});
