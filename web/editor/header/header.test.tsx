import { fireEvent, render, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { coverPosition, draggedPosition } from "./cover";
import { countCharacters, countWords, noteCounts, noteTaskProgress, readingMinutes } from "./counts";
import { installHeaderHost } from "./headerHost";
import { formatNoteDate, NoteHeader } from "./NoteHeader";
import { PageBackground } from "./PageBackground";
import { notePageStyle, pageGeometry } from "./pageStyle";

describe("word counts", () => {
  it.each([
    ["", 0],
    ["  \n ", 0],
    ["写作很难", 4],
    ["Hello世界", 3],
    ["well-known", 1],
    ["— !!", 0],
    ["ひらがなとカタカナ mixed 한국어", 11],
    ["| 中文 | cell two |\n| --- | --- |\n| 3 | x |", 6],
    ["---\ntitle: Many words here\ntags: [a, b]\n---\nBody only", 2],
    ["Text ![[Pic.png]] and ![alt words](a.png) here", 3],
    ["keep\n```\nskip these words\n```\n~~~\nand these\n~~~\nend", 2],
    ["a <!-- hidden --> b %%also hidden%% c", 3],
  ])("%j has %i words", (text, words) => expect(countWords(text)).toBe(words));

  it("counts characters of the prose without white space, by code point", () => {
    expect(countCharacters("---\na: 1\n---\nab c 𝒳\n")).toBe(4);
    expect(noteCounts("ab 𝒳")).toEqual({ words: 2, chars: 3 });
  });

  it.each([
    [0, 0],
    [1, 1],
    [200, 1],
    [201, 2],
  ])("%i words read in %i minutes", (words, minutes) => expect(readingMinutes(words)).toBe(minutes));
});

describe("task progress", () => {
  it("counts dash and star boxes with text, outside fenced code", () => {
    const body = "- [x] a\n* [ ] b\n  - [X] c\n+ [ ] plus\n- [ ]\n- [ ]   \n```\n- [ ] code\n```\n";
    expect(noteTaskProgress(body)).toEqual({ done: 2, total: 3, percent: 67 });
    expect(noteTaskProgress("no tasks")).toBeNull();
  });
});

describe("page style and cover", () => {
  it.each([
    ["fancy", "ruled", "plain"],
    [undefined, "ruled", "ruled"],
    [" Grid ", "plain", "grid"],
    [undefined, "Grid", "grid"],
    [undefined, "bogus", "plain"],
  ])("page %j with default %j draws %j", (own, configured, expected) => expect(notePageStyle(own, configured)).toBe(expected));

  it("lines the ruled page up with the body text", () => {
    expect(pageGeometry(17)).toEqual({ spacing: 28.9, offset: 14.05 });
    const { container } = render(<PageBackground pageStyle="ruled" fontSize={17} />);
    const pattern = container.querySelector("pattern#qm-page-pattern-ruled")!;
    expect(pattern.getAttribute("height")).toBe("28.9");
    expect(pattern.getAttribute("y")).toBe("14.05");
    expect(container.querySelector("svg")!.getAttribute("class")).toBe("qm-page-bg qm-page-bg-ruled");
    expect(render(<PageBackground pageStyle="plain" fontSize={17} />).container.innerHTML).toBe("");
  });

  it.each([
    ["130", 100],
    ["top", 50],
    [undefined, 50],
    [-4, 0],
    ["35.5", 35.5],
  ])("coverY %j shows the cover at %j %%", (value, expected) => expect(coverPosition(value)).toBe(expected));

  it("turns a drag into a position", () => {
    expect(draggedPosition(50, 19)).toBe(40);
    expect(draggedPosition(10, 190)).toBe(0);
  });
});

describe("note header", () => {
  afterEach(() => installHeaderHost({}));

  it("shows the title, the date, the word count and the index's tags", async () => {
    const setActiveTag = vi.fn();
    installHeaderHost({ noteFacts: () => ({ updatedMs: null, tasksTotal: 0, tags: ["work"], icon: null }), setActiveTag });
    const view = render(<NoteHeader rel="Folder/Plan.md" text={'---\ndate: "2024-05-07"\n---\nOne\n'} />);
    expect(view.getByRole("heading", { level: 1 }).textContent).toBe("Plan");
    expect(view.getByText("7 May 2024")).toBeTruthy();
    // The words of a text not counted a moment ago come on a task of their own.
    expect(await view.findByText("1 word")).toBeTruthy();
    fireEvent.click(view.getByText("#work"));
    expect(setActiveTag).toHaveBeenCalledWith("work");
    view.rerender(<NoteHeader rel="Folder/Plan.md" text={"Two words\n"} />);
    expect(await view.findByText("2 words")).toBeTruthy();
  });

  it("keeps the old name and shows the message for an invalid title", async () => {
    const renameNote = vi.fn(async () => {});
    installHeaderHost({ renameNote, validateName: (n) => (n.includes("?") ? { valid: false, error: "Name cannot contain ?" } : { valid: true }) });
    const view = render(<NoteHeader rel="Plan.md" text="x" />);
    fireEvent.click(view.getByRole("button", { name: "Plan (Click to rename note)" }));
    const field = view.getByRole("textbox") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "Why?" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(view.getByRole("alert").textContent).toBe("Name cannot contain ?");
    expect(renameNote).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: " Better " } });
    expect(view.queryByRole("alert")).toBeNull();
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(renameNote).toHaveBeenCalledWith("Plan.md", "Better.md"));
  });

  it("writes the task-list switch and the page style into the front matter", async () => {
    let text = "- [ ] a\n- [x] b\n";
    const editNote = vi.fn(async (_rel: string, transform: (t: string) => string) => {
      text = transform(text);
      return true;
    });
    installHeaderHost({ editNote, noteFacts: () => ({ updatedMs: 0, tasksTotal: 2, tags: [], icon: null }) });
    const view = render(<NoteHeader rel="T.md" text={text} />);
    expect(view.getByRole("progressbar", { name: "Note task progress" }).getAttribute("aria-valuenow")).toBe("50");
    fireEvent.click(view.getByRole("button", { name: "This checklist is in the task list. Click to hide it." }));
    await waitFor(() => expect(text).toBe("---\ntasks: hidden\n---\n\n- [ ] a\n- [x] b\n"));
    view.rerender(<NoteHeader rel="T.md" text={text} />);
    fireEvent.click(view.getByRole("button", { name: "Page" }));
    fireEvent.click(view.getByRole("menuitemradio", { name: "Dotted" }));
    await waitFor(() => expect(text).toBe("---\ntasks: hidden\npage: dots\n---\n\n- [ ] a\n- [x] b\n"));
  });

  it("formats dates and leaves other texts alone", () => {
    expect(formatNoteDate("2024-12-31")).toBe("31 Dec 2024");
    expect(formatNoteDate("someday")).toBe("someday");
  });
});
