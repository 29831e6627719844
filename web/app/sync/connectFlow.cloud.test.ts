import { beforeEach, describe, expect, it, vi } from "vitest";
import { resetCloudStoreForTests, useCloudStore } from "../stores/cloudStore";
import { cloudStatusFixture } from "../testing/cloudStatus";
import { buildSyncTarget, SyncConnectFlow } from "./connectFlow";

// The Korvane Cloud path of the connect flow, as it works once the build offers that kind.
vi.mock("./targets", async (original) => ({ ...(await original<typeof import("./targets")>()), isOfferedKind: () => true }));
vi.mock("../core/commands", () => ({ commands: {} }));

const status = cloudStatusFixture;

beforeEach(() => resetCloudStoreForTests());

describe("the Korvane Cloud choice", () => {
  it.each([
    ["signed in with a cloud vault", status({}), "chooseFolder", { kind: "korvaneCloud", accountEmail: "ana@example.org", vaultId: "v1" }],
    ["signed in without a vault yet", status({ vault: null }), "signIn", null],
    ["signed out", status({ signed_in: false, email: null, vault: null }), "signIn", null],
    ["never asked", null, "signIn", null],
  ])("%s", async (_, cloud, step, target) => {
    useCloudStore.setState({ status: cloud });
    const flow = new SyncConnectFlow({ openVault: async () => undefined, clearVault: () => undefined });
    flow.choose("korvaneCloud");
    expect(flow.getState()).toMatchObject({ provider: "korvaneCloud", step, target });
    if (target) await expect(buildSyncTarget("korvaneCloud", {})).resolves.toEqual(target);
    else await expect(buildSyncTarget("korvaneCloud", {})).rejects.toThrow("CLOUD_NOT_SIGNED_IN");
  });
});
