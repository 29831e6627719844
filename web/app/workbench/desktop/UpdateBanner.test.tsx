import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { defaultConfig } from "../../core/appConfig";
import { setTransport } from "../../shell";
import { testTransport, type TestTransport } from "../../shell/testTransport";
import { useConfigStore } from "../../stores/configStore";
import { useInterfaceStore } from "../../stores/interfaceStore";
import { useUpdateStore } from "../../stores/updateStore";
import { UpdateBanner } from "./UpdateBanner";

const limits = { max_blob_bytes: 1, max_manifest_bytes: 2 };
const latest = (version: string, more: Record<string, unknown> = {}) => ({ version, display: version, date: "2026-11-02", limits, ...more });

// Each update check takes the next answer: a record, or an error record to throw.
let answers: unknown[] = [];
let openFails = false;
let host: TestTransport;
const checks = () => host.calls.filter((c) => c.cmd === "cloud_check_update").length;
const opened = () => host.calls.filter((c) => c.cmd === "plugin:opener|open_url").map((c) => (c.args as { url: string }).url);
const settle = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
const setCheckUpdates = (checkUpdates: boolean) =>
  act(() => useConfigStore.setState((s) => ({ config: { ...s.config, behavior: { ...s.config.behavior, checkUpdates } } })));

beforeEach(() => {
  answers = [];
  openFails = false;
  host = testTransport((cmd) => {
    if (cmd === "plugin:opener|open_url" && openFails) throw { code: "io_error", message: "no browser" };
    if (cmd !== "cloud_check_update") return null;
    const answer = answers.shift();
    if (answer && typeof answer === "object" && "code" in answer) throw answer;
    return answer;
  });
  setTransport(host);
  useConfigStore.setState({ config: defaultConfig, loaded: true, saveDisabled: false });
  useUpdateStore.setState({ updateInfo: null, dismissed: false });
  useInterfaceStore.setState({ toasts: [] });
});
afterEach(() => {
  cleanup();
  setTransport(null);
});

describe("the update notice", () => {
  it("announces a newer version with its label, opens the download page and hides when dismissed", async () => {
    answers = [latest("0.25.0")];
    render(<UpdateBanner />);
    const notice = await screen.findByRole("status");
    expect(notice.textContent).toContain("New version V 0.025.021126 (2026-11-02) is available");
    fireEvent.click(screen.getByRole("button", { name: "Download" }));
    await settle();
    expect(opened()).toEqual(["https://korvane.app/unduh.html"]);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("status")).toBeNull();
    expect(useUpdateStore.getState().dismissed).toBe(true);
  });

  it.each([
    ["the running version", latest("0.24.0")],
    ["an older version that sorts after it as text", latest("0.9.9")],
    ["a test build", latest("9.0.0", { testBuild: true })],
    ["a failed check", { code: "sync_error", message: "unavailable" }],
  ])("shows nothing for %s", async (_, answer) => {
    answers = [answer];
    render(<UpdateBanner />);
    await settle();
    expect(checks()).toBe(1);
    expect(screen.queryByRole("status")).toBeNull();
    expect(useInterfaceStore.getState().toasts).toEqual([]);
  });

  it("tells when the download page cannot be opened", async () => {
    answers = [latest("1.0.0")];
    openFails = true;
    render(<UpdateBanner />);
    fireEvent.click(await screen.findByRole("button", { name: "Download" }));
    await settle();
    expect(useInterfaceStore.getState().toasts.map((t) => t.title)).toEqual(["Could not open link"]);
  });

  it("checks only while the setting is on, and a notice shown stays when it is turned off", async () => {
    await setCheckUpdates(false);
    render(<UpdateBanner />);
    await settle();
    expect(checks()).toBe(0);
    answers = [latest("0.24.1")];
    await setCheckUpdates(true);
    await screen.findByRole("status");
    await setCheckUpdates(false);
    await settle();
    expect(checks()).toBe(1);
    expect(screen.getByRole("status")).toBeTruthy();
  });
});

describe("the update check", () => {
  it("keeps the record held when a check fails and drops it for a test build", async () => {
    answers = [latest("0.25.0"), { code: "network_error", message: "down" }, latest("0.26.0", { testBuild: true })];
    const check = () => useUpdateStore.getState().checkUpdate();
    expect((await check())?.version).toBe("0.25.0");
    expect(await check()).toBeNull();
    expect(useUpdateStore.getState().updateInfo?.version).toBe("0.25.0");
    expect(await check()).toBeNull();
    expect(useUpdateStore.getState().updateInfo).toBeNull();
  });
});
