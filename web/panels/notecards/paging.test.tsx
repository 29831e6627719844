import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { usePaging } from "./usePaging";

// jsdom has no intersection observer: this one lets the test say when the sentinel comes near.
let near: (() => void) | null = null;
class NearObserver {
  constructor(private readonly callback: IntersectionObserverCallback) {}
  observe() {
    near = () => this.callback([{ isIntersecting: true } as IntersectionObserverEntry], this as unknown as IntersectionObserver);
  }
  disconnect() {
    near = null;
  }
}

function List({ items, resetKey }: { items: number[]; resetKey: string }) {
  const { visible, hasMore, sentinel } = usePaging(items, resetKey);
  return (
    <div>
      <span data-testid="count">{visible.length}</span>
      {hasMore && <div ref={sentinel as React.Ref<HTMLDivElement>} />}
    </div>
  );
}

describe("paging", () => {
  beforeEach(() => vi.stubGlobal("IntersectionObserver", NearObserver));
  afterEach(() => vi.unstubAllGlobals());

  it("shows 36, then 72, then all 100 as the end comes near, and 36 again after a reset", () => {
    const items = Array.from({ length: 100 }, (_, i) => i);
    const view = render(<List items={items} resetKey="a" />);
    const count = () => Number(view.getByTestId("count").textContent);
    expect(count()).toBe(36);
    act(() => near?.());
    expect(count()).toBe(72);
    act(() => near?.());
    expect(count()).toBe(100);
    expect(near).toBeNull();
    view.rerender(<List items={items} resetKey="b" />);
    expect(count()).toBe(36);
  });
});
