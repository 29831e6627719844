import { beforeEach, expect, it, vi } from "vitest";
import { useConfigStore } from "../stores/configStore";
import { useInterfaceStore } from "../stores/interfaceStore";
import { syncNow } from "./syncNow";

const runs = vi.hoisted(() => ({ targets: [] as string[], fail: false, release: () => undefined as void }));
vi.mock("../core/commands", () => ({
  commands: {
    syncRun: (target: string) =>
      new Promise<void>((resolve, reject) => {
        runs.targets.push(target);
        runs.release = () => (runs.fail ? reject(new Error("offline")) : resolve());
      }),
  },
}));

const setTarget = (target: string | null) => {
  const config = useConfigStore.getState().config;
  useConfigStore.setState({ config: { ...config, sync: { ...config.sync, target } as typeof config.sync } });
};

beforeEach(() => {
  runs.targets = [];
  runs.fail = false;
  useInterfaceStore.getState().reset();
});

it("runs one pass of the configured target at a time, and none without a target", async () => {
  setTarget(null);
  await syncNow();
  expect(runs.targets).toEqual([]);
  setTarget("home-server");
  const first = syncNow();
  await syncNow();
  expect(runs.targets).toEqual(["home-server"]);
  runs.release();
  await first;
  const second = syncNow();
  runs.release();
  await second;
  expect(runs.targets).toEqual(["home-server", "home-server"]);
});

it("reports a failed pass, unless it was asked for quietly", async () => {
  setTarget("home-server");
  runs.fail = true;
  const quiet = syncNow({ quiet: true });
  runs.release();
  await quiet;
  expect(useInterfaceStore.getState().toasts).toEqual([]);
  const loud = syncNow();
  runs.release();
  await loud;
  expect(useInterfaceStore.getState().toasts.map((t) => t.title)).toEqual(["Sync failed"]);
});
