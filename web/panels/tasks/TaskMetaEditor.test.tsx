import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { addDays, localDateKey } from "../../app/model/dates";
import { TaskMetaSurface } from "./TaskMetaEditor";

function openEditor(task: { dueDate?: string | null; dueTime?: string | null; tags?: string[] }, result = true) {
  const apply = vi.fn(async () => result);
  const onClose = vi.fn();
  render(<TaskMetaSurface anchor={null} task={{ id: "t", dueDate: null, dueTime: null, tags: [], ...task }} apply={apply} onClose={onClose} />);
  return { apply, onClose };
}

const tagField = () => screen.getByRole("textbox", { name: "Add a tag" });

describe("the task date and tags editor", () => {
  it("keeps the time closed until a date is chosen, and sends the date and typed tags", async () => {
    const { apply, onClose } = openEditor({ tags: ["Work"] });
    expect((screen.getByRole("button", { name: "09:00" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByLabelText("Time", { selector: "input" }) as HTMLInputElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Tomorrow" }));
    fireEvent.click(screen.getByRole("button", { name: "09:00" }));
    fireEvent.change(tagField(), { target: { value: "a b" } });
    fireEvent.keyDown(tagField(), { key: "Enter" });
    expect(screen.getByRole("alert").textContent).toBe("Tags use letters, numbers, - _ and / only");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(apply).not.toHaveBeenCalled();
    fireEvent.change(tagField(), { target: { value: "#Q1/Plan" } });
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.keyDown(tagField(), { key: "," });
    expect(screen.getByText("#q1/plan")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Remove tag Work" }));
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await vi.waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(apply).toHaveBeenCalledWith({ dueDate: addDays(localDateKey(), 1), dueTime: "09:00", addTags: ["q1/plan"], removeTags: ["Work"] });
  });

  it("closes without a call when nothing changed", () => {
    const unchanged = openEditor({ dueDate: "2026-03-12", tags: ["a"] });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(unchanged.onClose).toHaveBeenCalled();
    expect(unchanged.apply).not.toHaveBeenCalled();
  });

  it("stays open with its state when the change is refused", async () => {
    const refused = openEditor({ dueDate: "2026-03-12" }, false);
    fireEvent.click(screen.getByRole("button", { name: "No date" }));
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await vi.waitFor(() => expect(refused.apply).toHaveBeenCalledWith({ clearDue: true }));
    expect(refused.onClose).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "No date" }).getAttribute("aria-pressed")).toBe("true");
  });
});
