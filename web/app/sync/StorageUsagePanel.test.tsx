import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { AppError } from "../core/appError";
import { useInterfaceStore } from "../stores/interfaceStore";
import { formatSize, usedPercent } from "./storageSize";
import { StorageUsagePanel } from "./StorageUsagePanel";

const core = vi.hoisted(() => ({
  usage: null as null | { used: number; allocated: number } | Error,
  cleanup: { deleted: 0, bytes: 0, keptRecent: 0 } as { deleted: number; bytes: number; keptRecent: number } | Error,
  reads: 0,
}));
vi.mock("../core/commands", () => ({
  commands: {
    syncStorageUsage: async () => {
      core.reads += 1;
      if (core.usage instanceof Error) throw core.usage;
      return core.usage;
    },
    syncCleanup: async () => {
      if (core.cleanup instanceof Error) throw core.cleanup;
      return core.cleanup;
    },
  },
}));

const target = { kind: "dropbox" as const, email: "ann@example.com" };
const lastToast = () => useInterfaceStore.getState().toasts.at(-1);

beforeEach(() => {
  Object.assign(core, { usage: null, cleanup: { deleted: 0, bytes: 0, keptRecent: 0 }, reads: 0 });
  useInterfaceStore.setState({ toasts: [] });
});

describe("sizes and shares", () => {
  it.each([
    [0, "0 B"],
    [1023, "1,023 B"],
    [1536, "1.5 KB"],
    [1024 ** 2, "1 MB"],
    [1.25 * 1024 ** 3, "1.3 GB"],
    [3 * 1024 ** 5, "3,072 TB"],
  ])("%d bytes are %s", (bytes, text) => {
    expect(formatSize(bytes, "en")).toBe(text);
  });

  it("writes the number in the interface language", () => {
    expect(formatSize(1536, "id")).toBe("1,5 KB");
  });

  it.each([
    [95, 100, 95],
    [1, 3, 33],
    [150, 100, 100],
  ])("%d of %d is %d %%", (used, allocated, percent) => {
    expect(usedPercent(used, allocated)).toBe(percent);
  });
});

describe("the storage panel", () => {
  it("without an answer shows only the clean-up, which says when there is nothing to remove", async () => {
    render(<StorageUsagePanel target={target} provider="Dropbox" />);
    await act(async () => undefined);
    expect(screen.queryByRole("progressbar")).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Clean up old versions" })));
    expect(lastToast()).toMatchObject({ title: "Nothing to clean up yet" });
    expect(core.reads).toBe(2);
  });

  it("names what a clean-up freed, and an unreadable usage as unknown", async () => {
    core.usage = new AppError("network_error", "offline");
    core.cleanup = { deleted: 3, bytes: 2048, keptRecent: 1 };
    render(<StorageUsagePanel target={target} provider="Dropbox" />);
    expect(await screen.findByText("Could not read how much Dropbox space is used.")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Clean up old versions" })));
    expect(lastToast()).toMatchObject({ title: "Removed 3 old versions and freed 2 KB" });
  });

  it("a failed clean-up is a danger toast with the reason", async () => {
    core.usage = { used: 10, allocated: 100 };
    core.cleanup = new AppError("sync_error", "Dropbox answered 500");
    render(<StorageUsagePanel target={target} provider="Dropbox" />);
    expect(await screen.findByText("10 B of 100 B used (10%)")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Clean up old versions" })));
    expect(lastToast()).toMatchObject({ title: "Could not clean up old versions", description: "Dropbox answered 500", variant: "danger" });
  });
});
