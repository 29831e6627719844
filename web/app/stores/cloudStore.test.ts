import { beforeEach, describe, expect, it, vi } from "vitest";
import { resetCloudStoreForTests, useCloudStore } from "./cloudStore";

const core = vi.hoisted(() => ({ fail: false, calls: [] as string[] }));
const refused = () => Promise.reject({ code: "network_error", message: "members failed: offline" });
vi.mock("../core/commands", () => ({
  commands: {
    cloudMembers: () => (core.calls.push("members"), core.fail ? refused() : Promise.resolve([])),
    cloudInvite: () => (core.calls.push("invite"), core.fail ? refused() : Promise.resolve({ id: "i" })),
    cloudApproveGrant: () => (core.calls.push("approve"), core.fail ? refused() : Promise.resolve(null)),
    cloudStatus: () => (core.calls.push("status"), Promise.resolve(null)),
  },
}));

const kept = [{ user_id: "u", email: "u@x.io", role: "member", status: "active", fingerprint: "" }];

beforeEach(() => {
  core.fail = false;
  core.calls = [];
  resetCloudStoreForTests();
  useCloudStore.setState({ members: kept });
});

describe("the shared vault's members in the cloud store", () => {
  it("keeps the previous list when a fetch fails and records why", async () => {
    core.fail = true;
    expect(await useCloudStore.getState().fetchMembers()).toEqual([]);
    expect(useCloudStore.getState()).toMatchObject({ members: kept, error: "members failed: offline" });
  });

  it("passes a failed action on, records it and clears the busy flag; a success reloads what it changed", async () => {
    core.fail = true;
    await expect(useCloudStore.getState().invite("b@x.io")).rejects.toMatchObject({ code: "network_error" });
    await expect(useCloudStore.getState().approveGrant("u", "ABCDE")).rejects.toMatchObject({ code: "network_error" });
    expect(useCloudStore.getState()).toMatchObject({ loading: false, error: "members failed: offline", members: kept });
    expect(core.calls).toEqual(["invite", "approve"]);

    core.fail = false;
    await useCloudStore.getState().invite("b@x.io");
    await useCloudStore.getState().approveGrant("u", "ABCDE");
    expect(core.calls.slice(2)).toEqual(["invite", "members", "approve", "members", "status"]);
  });
});
