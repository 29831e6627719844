// English texts of the account view's shared-vault members and their dialogs; the texts they
// share with the rest of the Account page are in the account table.

export const sharingEn = {
  membersTitle: "Shared vault members",
  membersDesc: "Members share this vault with end-to-end encryption.",
  inviteMember: "Invite member",
  pendingApprovalsBanner: { one: "{count} member waiting for approval", other: "{count} members waiting for approval" },
  roleOwner: "Owner",
  roleMember: "Member",
  memberStatusActive: "Active",
  memberStatusPending: "Pending approval",
  memberStatusReapproval: "Needs re-approval",
  memberStatusSuspended: "Suspended",
  verifySafetyNumber: "Verify safety number",
  removeMember: "Remove member",
  inviteEmailPlaceholder: "name@example.com",
  sendInvite: "Send invite",
  inviteSent: "Invite sent to {email}",
  keyChangedWarning:
    "This member's key changed. For your safety, it cannot be approved. Remove the member and invite them again, then compare the new safety number with them.",
  safetyNumberInstructions: "Match this number with the member (e.g. over the phone)",
  numbersMatchCheckbox: "Numbers match",
  approve: "Approve",
  removeMemberConfirm: "Remove {email} from shared vault?",
  removeMemberStepUp: "Enter 6-digit verification code to confirm removal",
};
