import { describe, expect, it } from "vitest";
import { compactTasks } from "./tasksStore";

describe("the compact form of the scanned tasks", () => {
  const base = { rel: "Area/Plan.md", noteTitle: "Plan", folderRel: "Area", completed: false };
  const scanned = [
    { ...base, id: "Area/Plan.md:3", lineNumber: 3, rawLine: "- [ ] call Ann @2026-01-02 #work", text: "call Ann", tags: ["work"] },
    { ...base, id: "Area/Plan.md:4", lineNumber: 4, rawLine: "  - [x] write it all down", text: "write it all down", completed: true, tags: [] },
    // A text the core cleaned of a due date in the middle is not a piece of its line.
    { ...base, id: "Area/Plan.md:5", lineNumber: 5, rawLine: "- [ ] pay @2026-01-03 rent", text: "pay rent", dueDate: "2026-01-03" },
    { ...base, id: "Area/Plan.md:6", lineNumber: 6, text: "no line given" },
    { id: "Top.md:1", rel: "Top.md", noteTitle: "Top", lineNumber: 1, rawLine: "- [ ] plan plan", text: "plan", completed: false, tags: ["work"] },
  ];

  it("reads the same as the scan, field for field", () => {
    const compact = compactTasks(scanned);
    expect(compact).toEqual(scanned);
    for (const [at, task] of compact.entries()) expect(task.text).toBe(scanned[at].text);
  });
});
