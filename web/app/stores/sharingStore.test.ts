import { beforeEach, describe, expect, it, vi } from "vitest";
import { useSharingStore } from "./sharingStore";

const core = vi.hoisted(() => ({ fail: false, calls: [] as string[] }));
const refused = () => Promise.reject({ code: "network_error", message: "members failed: offline" });
vi.mock("../core/commands", () => ({
  commands: {
    cloudMembers: () => (core.calls.push("members"), core.fail ? refused() : Promise.resolve([])),
    cloudSessions: () => (core.calls.push("sessions"), Promise.resolve([])),
    cloudRevokeSession: () => (core.calls.push("revoke"), core.fail ? refused() : Promise.resolve(null)),
    cloudInvite: () => (core.calls.push("invite"), core.fail ? refused() : Promise.resolve({ id: "i" })),
  },
}));

const kept = [{ user_id: "u", email: "u@x.io", role: "member", status: "active", fingerprint: "" }];

beforeEach(() => {
  core.fail = false;
  core.calls = [];
  useSharingStore.setState({ members: kept, sessions: [], loading: false, error: null });
});

describe("the sharing store", () => {
  it("keeps the previous list when a fetch fails and records why", async () => {
    core.fail = true;
    expect(await useSharingStore.getState().fetchMembers()).toEqual([]);
    expect(useSharingStore.getState()).toMatchObject({ members: kept, error: "members failed: offline" });
  });

  it("passes a failed action on, records it and clears the busy flag", async () => {
    core.fail = true;
    await expect(useSharingStore.getState().invite("b@x.io")).rejects.toMatchObject({ code: "network_error" });
    await expect(useSharingStore.getState().revokeSession("s")).rejects.toMatchObject({ code: "network_error" });
    expect(useSharingStore.getState()).toMatchObject({ loading: false, error: "members failed: offline" });
    expect(core.calls).toEqual(["invite", "revoke"]);

    core.fail = false;
    await useSharingStore.getState().invite("b@x.io");
    await useSharingStore.getState().revokeSession("s");
    expect(core.calls.slice(2)).toEqual(["invite", "members", "revoke", "sessions"]);
  });
});
