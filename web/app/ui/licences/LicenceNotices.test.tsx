import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LicenceNotices } from "./LicenceNotices";
import { forgetNoticesForTests, loadNotices } from "./loadNotices";

afterEach(() => forgetNoticesForTests());

const toggle = () => fireEvent.click(screen.getByRole("button", { name: "Third-party licences" }));

describe("licence notices", () => {
  it("loads on the first opening only, shows Loading… meanwhile and then the focusable text", async () => {
    let resolve: (text: string) => void = () => undefined;
    const load = vi.fn(() => new Promise<string>((r) => (resolve = r)));
    render(<LicenceNotices load={load} />);
    expect(load).not.toHaveBeenCalled();
    toggle();
    expect(screen.getByText("Loading…")).toBeTruthy();
    resolve("react 18.3.1 (MIT)");
    const box = await screen.findByRole("region", { name: "Third-party licences" });
    expect(box.textContent).toBe("react 18.3.1 (MIT)");
    expect(box.tabIndex).toBe(0);
    toggle();
    expect(screen.queryByRole("region")).toBeNull();
    toggle();
    await screen.findByRole("region", { name: "Third-party licences" });
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("shows the failure text, and tries again on the next opening", async () => {
    const load = vi.fn().mockRejectedValueOnce(new Error("chunk missing")).mockResolvedValue("notices");
    render(<LicenceNotices load={load} />);
    toggle();
    expect((await screen.findByRole("alert")).textContent).toContain("THIRD_PARTY_NOTICES.md");
    toggle();
    toggle();
    await screen.findByRole("region", { name: "Third-party licences" });
    expect(load).toHaveBeenCalledTimes(2);
  });

  it("the built notices name the bundled packages with their licences", async () => {
    const text = await loadNotices();
    expect(text).toMatch(/^react 18\.3\.1 \(MIT\)$/m);
    expect(text).toMatch(/^@tiptap\/core 2\.27\.3 \(MIT\)$/m);
    expect(text).not.toMatch(/^vitest /m);
  });
});
