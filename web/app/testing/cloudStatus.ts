import type { CloudStatusRecord } from "../stores/cloudStore";

/** A `cloud_status` answer for tests: signed in as ana@example.org with an owned vault, changed by `patch`. */
export const cloudStatusFixture = (patch: Partial<CloudStatusRecord> = {}): CloudStatusRecord => ({
  signed_in: true,
  email: "ana@example.org",
  state: "active",
  vault: { id: "v1", generation: 1, role: "owner", status: "active", used_bytes: 3 * 1_048_576, quota_bytes: 10 * 1_048_576 },
  pending_approvals: 0,
  needs_key_setup: false,
  vault_error: null,
  ...patch,
});

export const signedOutFixture = cloudStatusFixture({ signed_in: false, email: null, state: "none", vault: null });
