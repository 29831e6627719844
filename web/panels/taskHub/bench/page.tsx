import { createRoot } from "react-dom/client";
import "../../../app/theme/base.css";
import "virtual:korvane-themes.css";
import type { TaskRecord } from "../../../app/model/dates";
import { useInterfaceStore } from "../../../app/stores/interfaceStore";
import { useTasksStore } from "../../tasks/tasksStore";
import TaskHubModal from "../TaskHubModal";

// The task hub over the tasks of a large vault, in a real browser: how long it takes to open,
// how long frames take while the list scrolls, and how long one filter keystroke takes to draw.
// The medians and the 95th percentiles go to #out as JSON (read by run-chromium.mjs).

const params = new URLSearchParams(location.search);
const notes = Number(params.get("notes") ?? 10_000);
const perNote = Number(params.get("perNote") ?? 3);

function vaultTasks(): TaskRecord[] {
  const tasks: TaskRecord[] = [];
  for (let n = 0; n < notes; n++) {
    for (let i = 0; i < perNote; i++) {
      const due = i === 0 ? `2026-0${1 + (n % 9)}-1${n % 10}` : null;
      tasks.push({
        id: `${n}:${i}`,
        rel: `folder${n % 50}/note ${n}.md`,
        noteTitle: `Note ${n}`,
        folderRel: `folder${n % 50}`,
        lineNumber: 3 + i,
        rawLine: `- [ ] Task ${i} of note ${n}`,
        text: `Task ${i} of note ${n} #tag${n % 30}${due ? ` @${due}` : ""}`,
        completed: (n + i) % 4 === 0,
        dueDate: due,
        dueTime: null,
        tags: [`tag${n % 30}`],
      });
    }
  }
  return tasks;
}

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
const pct = (xs: number[], p: number) => Math.round([...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))] * 10) / 10;

async function run(): Promise<Record<string, number | string>> {
  const tasks = vaultTasks();
  useTasksStore.setState({ tasks, loaded: true, withDone: true, loading: false, error: null });
  const root = createRoot(document.getElementById("root")!);
  root.render(<TaskHubModal />);

  const t0 = performance.now();
  useInterfaceStore.getState().setTaskHubOpen(true);
  let list: HTMLElement | null = null;
  while (!(list = document.querySelector<HTMLElement>("[data-testid=task-hub-list]"))) await frame();
  await frame();
  const openMs = Math.round(performance.now() - t0);

  // Scroll 40 px a frame, as a wheel or trackpad would, through a good part of the list.
  const intervals: number[] = [];
  let last = await frame();
  for (let i = 0; i < 600; i++) {
    list.scrollTop += 40;
    const now = await frame();
    intervals.push(now - last);
    last = now;
  }
  const drawnRows = list.querySelectorAll("[data-task-id]").length;

  const input = document.querySelector<HTMLInputElement>("input[aria-label^='Filter tasks']")!;
  const keystrokes: number[] = [];
  for (const text of ["n", "no", "not", "note", "note 9", "note 99", ""]) {
    const start = performance.now();
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    await frame();
    keystrokes.push(performance.now() - start);
  }
  return {
    notes,
    tasks: tasks.length,
    openMs,
    scrollFrameMedianMs: pct(intervals, 0.5),
    scrollFrameP95Ms: pct(intervals, 0.95),
    framesOver20Ms: intervals.filter((x) => x > 20).length,
    drawnRows,
    filterKeystrokeMedianMs: pct(keystrokes, 0.5),
    filterKeystrokeMaxMs: pct(keystrokes, 1),
  };
}

run().then(
  (result) => (document.getElementById("out")!.textContent = JSON.stringify(result, null, 2)),
  (error) => (document.getElementById("out")!.textContent = `error: ${error}`),
);
