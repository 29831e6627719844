import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { AppError } from "../../app/core/appError";
import type { FeedbackPayload } from "../../app/core/commands";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import { modalStack } from "../../app/stores/modalStack";
import type { Diagnostics } from "./feedbackRules";

const diagnostics: Diagnostics = {
  appVersion: "1.2.3",
  os: "linux",
  osVersion: "Debian 12",
  arch: "x86_64",
  webviewVersion: null,
  uiLanguage: "en",
  syncTargetKind: "none",
  noteCount: 4,
  folderCount: 1,
  recentLogs: [],
};
const diagnosticsGather = vi.fn<() => Promise<Diagnostics>>();
const feedbackSubmit = vi.fn<(payload: FeedbackPayload) => Promise<{ id: string }>>();
vi.mock("../../app/core/commands", () => ({
  commands: { diagnosticsGather: () => diagnosticsGather(), feedbackSubmit: (p: FeedbackPayload) => feedbackSubmit(p) },
}));

const { default: FeedbackModal } = await import("./FeedbackModal");

const submitButton = () => screen.getByRole("button", { name: /^(Send feedback|Retry|Sending...)$/ }) as HTMLButtonElement;
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

async function openForm(kind?: string) {
  render(<FeedbackModal />);
  act(() => useInterfaceStore.getState().setFeedbackOpen(true, kind));
  await screen.findByRole("dialog", { name: "Send feedback" });
}
async function fillAndWaitForDiagnostics() {
  type("Title", " Crash ");
  type("Description", "It crashed.");
  fireEvent.click(screen.getByRole("button", { name: "Show what will be sent" }));
  await screen.findByText(/"appVersion": "1.2.3"/);
}

beforeEach(() => {
  modalStack.clear();
  useInterfaceStore.getState().reset();
  diagnosticsGather.mockReset().mockResolvedValue(diagnostics);
  feedbackSubmit.mockReset();
});

describe("the feedback dialog", () => {
  it("starts on the kind its opener asked for, with the placeholders of that kind", async () => {
    await openForm("idea");
    expect(screen.getByRole("tab", { name: "Improvement" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByPlaceholderText("Briefly summarize your idea...")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Bug" }));
    expect(screen.getByPlaceholderText("What happened? What did you expect to happen instead?")).toBeTruthy();
  });

  it("keeps the send button disabled until the title and the description have text", async () => {
    await openForm();
    expect(submitButton().disabled).toBe(true);
    type("Title", "Crash");
    type("Description", "   ");
    expect(submitButton().disabled).toBe(true);
    type("Description", "It crashed.");
    expect(submitButton().disabled).toBe(false);
  });

  it("sends the report with the diagnostics, thanks the user with the id and closes", async () => {
    feedbackSubmit.mockResolvedValue({ id: "fb_42" });
    await openForm();
    await fillAndWaitForDiagnostics();
    fireEvent.click(submitButton());
    await waitFor(() => expect(useInterfaceStore.getState().feedbackOpen).toBe(false));
    expect(feedbackSubmit.mock.calls[0][0]).toMatchObject({ kind: "bug", title: "Crash", body: "It crashed.", appVersion: "1.2.3", diagnostics });
    expect(useInterfaceStore.getState().toasts.map((t) => t.title)).toEqual(["Thanks — report sent (fb_42)"]);
  });

  it("sends no diagnostics once the switch is off, and hides the details link", async () => {
    feedbackSubmit.mockResolvedValue({ id: "fb_1" });
    await openForm();
    await fillAndWaitForDiagnostics();
    fireEvent.click(screen.getByLabelText("Include diagnostics"));
    expect(screen.queryByRole("button", { name: /Hide details|Show what will be sent/ })).toBeNull();
    fireEvent.click(submitButton());
    await waitFor(() => expect(feedbackSubmit).toHaveBeenCalledTimes(1));
    expect(feedbackSubmit.mock.calls[0][0].diagnostics).toBeUndefined();
  });

  it("keeps the inputs after a failure, offers Retry and the copy, and sends without diagnostics when they were too large", async () => {
    feedbackSubmit.mockRejectedValueOnce(new AppError("validation", "DIAGNOSTICS_TOO_LARGE: limit 64 KiB"));
    await openForm();
    await fillAndWaitForDiagnostics();
    fireEvent.click(submitButton());
    await screen.findByText("The diagnostics are too large to send. You can send the report without them.");
    expect(submitButton().textContent).toBe("Retry");
    expect(screen.getByRole("button", { name: "Copy report" })).toBeTruthy();
    expect((screen.getByLabelText("Title") as HTMLInputElement).value).toBe(" Crash ");

    feedbackSubmit.mockResolvedValueOnce({ id: "fb_2" });
    fireEvent.click(screen.getByRole("button", { name: "Send without diagnostics" }));
    await waitFor(() => expect(useInterfaceStore.getState().feedbackOpen).toBe(false));
    expect(feedbackSubmit.mock.calls[1][0].diagnostics).toBeUndefined();
  });

  it("shows the user-facing text of any other failure", async () => {
    feedbackSubmit.mockRejectedValue(new AppError("network_error", "feedback request failed: timeout"));
    await openForm();
    await fillAndWaitForDiagnostics();
    fireEvent.click(submitButton());
    expect((await screen.findByRole("alert")).textContent).toBe("Could not reach the server. Check your connection.");
    expect(screen.queryByRole("button", { name: "Send without diagnostics" })).toBeNull();
  });

  it.each([
    [2 * 1024 * 1024, null],
    [2 * 1024 * 1024 + 1, "Image is larger than 2 MB"],
  ])("a screenshot of %i bytes: %s", async (size, error) => {
    await openForm();
    const input = screen.getByTestId("feedback-file") as HTMLInputElement;
    const file = new File([new Uint8Array([1, 2, 3])], "shot.png", { type: "image/png" });
    Object.defineProperty(file, "size", { value: size });
    fireEvent.change(input, { target: { files: [file] } });
    if (error) {
      expect(screen.getByRole("alert").textContent).toBe(error);
      expect(screen.queryByText("shot.png")).toBeNull();
    } else {
      await screen.findByText("shot.png");
      fireEvent.click(screen.getByRole("button", { name: "Remove screenshot" }));
      expect(screen.queryByText("shot.png")).toBeNull();
      expect(screen.getByRole("button", { name: "Add screenshot" })).toBeTruthy();
    }
  });

  it("attaches the screenshot's base64 content to the report", async () => {
    feedbackSubmit.mockResolvedValue({ id: "fb_3" });
    await openForm();
    fireEvent.change(screen.getByTestId("feedback-file"), { target: { files: [new File([new Uint8Array([137, 80, 78, 71])], "shot.png", { type: "image/png" })] } });
    await screen.findByText("shot.png");
    await fillAndWaitForDiagnostics();
    fireEvent.click(submitButton());
    await waitFor(() => expect(feedbackSubmit).toHaveBeenCalledTimes(1));
    expect(feedbackSubmit.mock.calls[0][0].attachmentBase64).toBe("iVBORw==");
  });
});
