// How a member's status reads on the members list, and which statuses ask for the owner's
// safety-number check (a member needing re-approval counts as one whose key changed).

export interface MemberStatusView {
  label: string;
  tone: "success" | "warning";
  verify: boolean;
  keyChanged: boolean;
}

const K = "settings.account.";

export function memberStatusView(status: string): MemberStatusView {
  if (status === "active") return { label: `${K}memberStatusActive`, tone: "success", verify: false, keyChanged: false };
  if (status === "pending_approval" || status === "pending")
    return { label: `${K}memberStatusPending`, tone: "warning", verify: true, keyChanged: false };
  if (status === "needs_reapproval" || status === "needs_regrant")
    return { label: `${K}memberStatusReapproval`, tone: "warning", verify: true, keyChanged: true };
  return { label: `${K}memberStatusSuspended`, tone: "warning", verify: false, keyChanged: false };
}
