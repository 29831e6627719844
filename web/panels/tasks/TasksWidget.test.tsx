import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { addDays, localDateKey, type TaskRecord } from "../../app/model/dates";
import { fakeCore } from "../../app/testing/fakeCore";
import { TasksWidget, useTasksWidgetState } from "./TasksWidget";
import { useTasksStore } from "./tasksStore";

function Badge() {
  return <output>{useTasksWidgetState().badge}</output>;
}

describe("the tasks widget", () => {
  afterEach(() => useTasksStore.setState({ tasks: [], loaded: false, withDone: false, summaries: null, loading: false, error: null }));

  it("shows each group's count and first rows, the badge, and ticks a task off at once", async () => {
    const today = localDateKey();
    const task = (id: string, dueDate: string | null): TaskRecord => ({
      id, rel: `${id}.md`, noteTitle: id, folderRel: "", lineNumber: 1, rawLine: `- [ ] ${id}`, text: id, completed: false, dueDate, tags: [],
    });
    const tasks = [task("late", addDays(today, -2)), ...[...Array(7)].map((_, n) => task(`now${n}`, today)), task("someday", null)];
    const core = fakeCore();
    core.override = (cmd) => {
      if (cmd === "tasks_scan_vault") return tasks;
      if (cmd === "task_toggle") return new Promise(() => {});
      return undefined;
    };
    const view = render(
      <>
        <TasksWidget placement="home" />
        <Badge />
      </>,
    );
    expect(screen.getByText("Reading tasks…")).toBeTruthy();
    await act(() => new Promise((r) => setTimeout(r, 0)));
    const heads = () => [...document.querySelectorAll(".qm-tasks-group-head")].map((h) => h.textContent);
    expect(heads()).toEqual(["Overdue1", "Today7", "No date1"]);
    expect(document.querySelectorAll(".qm-task-row")).toHaveLength(7);
    expect(screen.getByRole("button", { name: "2 more →" })).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe("9 open");

    act(() => fireEvent.click(screen.getByRole("checkbox", { name: "Mark done: now0" })));
    expect(heads()).toEqual(["Overdue1", "Today6", "No date1"]);
    expect(screen.queryByRole("checkbox", { name: "Mark done: now0" })).toBeNull();
    expect(screen.getByRole("checkbox", { name: "Mark done: now5" })).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe("8 open");
    view.unmount();
  });
});
