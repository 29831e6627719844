import type { Editor } from "@tiptap/core";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installEditorHost } from "../host";
import { MainEditor, type MainEditorProps } from "../MainEditor";
import { createFindStore, type FindStoreLike } from "./findStore";

let store: FindStoreLike;
beforeEach(() => {
  store = createFindStore();
  installEditorHost({ findStore: store });
});
afterEach(() => installEditorHost({}));

const note = "# Pets\n\nA cat, a cat.\n\nConcatenate the cat\n";

function mount(overrides: Partial<MainEditorProps> = {}) {
  const onContent = vi.fn();
  const props: MainEditorProps = {
    rel: `Cats-${Math.random()}.md`,
    text: note,
    isActiveNote: () => true,
    onDirty: () => {},
    onContent,
    onSave: async () => {},
    registerFlush: () => {},
    ...overrides,
  };
  const view = render(<MainEditor {...props} />);
  return { view, onContent, props };
}

const status = () => screen.getByRole("status").textContent;

describe("the find bar", () => {
  it("counts whole-word matches and replaces all of them as one edit of the note", async () => {
    const { view, onContent } = mount();
    await waitFor(() => expect(view.container.querySelector(".ProseMirror")).toBeTruthy());
    act(() => store.getState().openFind({ replace: true, query: "cat" }));
    expect(screen.getByRole("search", { name: "Find in note" })).toBeTruthy();
    await waitFor(() => expect(status()).toBe("1 of 4"));
    fireEvent.click(screen.getByRole("button", { name: "Whole word" }));
    await waitFor(() => expect(status()).toBe("1 of 3"));
    fireEvent.click(screen.getByRole("button", { name: "Next match" }));
    await waitFor(() => expect(status()).toBe("2 of 3"));

    fireEvent.change(screen.getByRole("textbox", { name: "Replace with" }), { target: { value: "dog" } });
    fireEvent.click(screen.getByRole("button", { name: "All" }));
    await waitFor(() => expect(onContent).toHaveBeenCalled());
    expect(onContent.mock.calls.at(-1)![0]).toBe("# Pets\n\nA dog, a dog.\n\nConcatenate the dog\n");
    expect(status()).toBe("No results");
  });

  it("reports an invalid expression and disables replacing", async () => {
    mount();
    act(() => store.getState().openFind({ replace: true, query: "[" }));
    await waitFor(() => expect(status()).toBe("No results"));
    fireEvent.click(screen.getByRole("button", { name: "Regular expression" }));
    await waitFor(() => expect(status()).toBe("Invalid pattern"));
    expect(screen.getByRole("status").getAttribute("title")).toBeTruthy();
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Replace" }).disabled).toBe(true);
    expect(screen.getByRole("textbox", { name: "Find" }).getAttribute("aria-invalid")).toBe("true");
  });

  it("in source mode replaces in the raw text and steps on to the next match", async () => {
    const { onContent, view, props } = mount({ rawMode: true });
    act(() => store.getState().openFind({ replace: true, query: "cat" }));
    await waitFor(() => expect(status()).toBe("1 of 4"));
    fireEvent.change(screen.getByRole("textbox", { name: "Replace with" }), { target: { value: "cow" } });
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Replace with" }), { key: "Enter" });
    const text = onContent.mock.calls.at(-1)![0];
    expect(text).toBe("# Pets\n\nA cow, a cat.\n\nConcatenate the cat\n");
    view.rerender(<MainEditor {...props} text={text} />);
    await waitFor(() => expect(status()).toBe("1 of 3"));
    const area = view.container.querySelector<HTMLTextAreaElement>("textarea.qm-raw-editor")!;
    await waitFor(() => expect(area.value.slice(area.selectionStart, area.selectionEnd)).toBe("cat"));
    expect(area.selectionStart).toBe(text.indexOf("a cat") + 2);
  });

  it("closes on Escape in the note and leaves no marks behind", async () => {
    const { view } = mount();
    await waitFor(() => expect(view.container.querySelector(".ProseMirror")).toBeTruthy());
    act(() => store.getState().openFind({ query: "cat" }));
    await waitFor(() => expect(view.container.querySelectorAll(".qm-find-match").length).toBe(4));
    const editor = (view.container.querySelector(".ProseMirror") as unknown as { editor: Editor }).editor;
    fireEvent.keyDown(editor.view.dom, { key: "Escape" });
    expect(store.getState().findOpen).toBe(false);
    await waitFor(() => expect(view.container.querySelectorAll(".qm-find-match").length).toBe(0));
  });
});
