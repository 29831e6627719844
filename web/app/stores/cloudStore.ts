import { create } from "zustand";
import { toAppError } from "../core/appError";
import { commands } from "../core/commands";
import type { CloudStatus, InviteAcceptResult, InviteItem, MemberItem, OtpVerifyResponse, SessionItem } from "../core/records";
import type { z } from "../core/zod";
import { useConfigStore } from "./configStore";

// The Korvane Cloud account as the interface knows it: the core's latest status, members of the
// shared vault, device sessions, and a new recovery key held until the user says it is saved. Keys and tokens never come here; the store only passes on what the user types.

export type CloudStatusRecord = z.infer<typeof CloudStatus>;
export type OtpVerification = z.infer<typeof OtpVerifyResponse>;
export type CloudSession = z.infer<typeof SessionItem>;
export type Member = z.infer<typeof MemberItem>;
export type Invitation = z.infer<typeof InviteItem>;
export type AcceptedInvitation = z.infer<typeof InviteAcceptResult>;
export type OtpPurpose = "login" | "reset" | "stepup";

interface State {
  status: CloudStatusRecord | null;
  members: Member[];
  sessions: CloudSession[];
  pendingRecoveryKey: string | null;
  loading: boolean;
  error: string | null;
}

interface Actions {
  refresh(): Promise<CloudStatusRecord | null>;
  requestOtp(email: string, purpose: OtpPurpose): Promise<string | null>;
  verifyOtp(email: string, code: string, purpose: OtpPurpose): Promise<OtpVerification>;
  login(email: string, password: string): Promise<void>;
  register(otpToken: string, password: string): Promise<void>;
  /** `userId` is the account that the one-time code was verified for. */
  setupKeys(otpToken: string, password: string, userId: string | null): Promise<void>;
  resetPassword(otpToken: string, newPassword: string, recoveryKey: string | null, wrappedSkRecovery: string | null, userId: string | null): Promise<string | null>;
  /** Asks the user where to write the key; answers the file's path, or null when cancelled. */
  saveRecoveryKey(text: string): Promise<string | null>;
  dismissRecoveryKey(): void;
  /** Writes the account's export where the user chooses; answers the file's path, or null when cancelled. */
  exportData(): Promise<string | null>;
  logout(): Promise<void>;
  logoutAll(): Promise<void>;
  /** `otpToken` comes from a verified step-up code. */
  deleteAccount(otpToken: string): Promise<void>;
  fetchMembers(): Promise<Member[]>;
  invite(email: string, lang?: string | null): Promise<Invitation>;
  acceptInvite(id: string): Promise<AcceptedInvitation>;
  /** `expectedFingerprint` is the member's safety number exactly as the member list gave it. */
  approveGrant(memberId: string, expectedFingerprint: string): Promise<void>;
  removeMember(memberId: string, otpToken: string): Promise<void>;
  fetchSessions(): Promise<CloudSession[]>;
  revokeSession(id: string): Promise<void>;
}

const initial: State = { status: null, members: [], sessions: [], pendingRecoveryKey: null, loading: false, error: null };

export const useCloudStore = create<State & Actions>()((set, get) => {
  /** Runs an account operation: `loading` while it runs, its failure's message kept and passed on. */
  async function busy<T>(work: () => Promise<T>): Promise<T> {
    set({ loading: true });
    try {
      return await work();
    } catch (error) {
      set({ error: toAppError(error).message });
      throw error;
    } finally {
      set({ loading: false });
    }
  }

  /** The same, leaving `loading` alone. */
  async function quiet<T>(work: () => Promise<T>): Promise<T> {
    try {
      return await work();
    } catch (error) {
      set({ error: toAppError(error).message });
      throw error;
    }
  }

  /** Replaces a list with what the core answers; a failure keeps the list, records why and answers none. */
  async function fetchList<K extends "members" | "sessions">(key: K, load: () => Promise<State[K]>): Promise<State[K]> {
    try {
      const list = await load();
      set({ [key]: list } as Pick<State, K>);
      return list;
    } catch (error) {
      set({ error: toAppError(error).message });
      return [];
    }
  }

  async function signedOut(): Promise<void> {
    set({ status: null, members: [], sessions: [] });
    // Signing out may have cleared the cloud sync target; the page shows what the file now says.
    await useConfigStore
      .getState()
      .load()
      .catch(() => undefined);
    await get().refresh();
  }

  return {
    ...initial,

    async refresh() {
      try {
        const status = await commands.cloudStatus();
        set({ status, error: null });
        return status;
      } catch (error) {
        set({ error: toAppError(error).message });
        return null;
      }
    },

    requestOtp: (email, purpose) => busy(() => commands.cloudRequestOtp(email, purpose)),
    verifyOtp: (email, code, purpose) => busy(() => commands.cloudVerifyOtp(email, code, purpose)),

    login: (email, password) =>
      busy(async () => {
        await commands.cloudLogin(email, password);
        await get().refresh();
      }),

    register: (otpToken, password) =>
      busy(async () => {
        const key = await commands.cloudRegister(otpToken, password);
        set({ pendingRecoveryKey: key });
        await get().refresh();
      }),

    setupKeys: (otpToken, password, userId) =>
      busy(async () => {
        const key = await commands.cloudSetupKeys(otpToken, password, userId);
        set({ pendingRecoveryKey: key });
        await get().refresh();
      }),

    resetPassword: (otpToken, newPassword, recoveryKey, wrappedSkRecovery, userId) =>
      busy(async () => {
        const answer = await commands.cloudResetPassword(otpToken, newPassword, recoveryKey, wrappedSkRecovery, userId);
        if (typeof answer === "string") set({ pendingRecoveryKey: answer });
        await get().refresh();
        return answer;
      }),

    saveRecoveryKey: (text) => quiet(() => commands.cloudSaveRecoveryKey(text)),

    dismissRecoveryKey: () => set({ pendingRecoveryKey: null }),

    exportData: () => quiet(() => commands.cloudExport()),

    logout: () =>
      busy(async () => {
        await commands.cloudLogout();
        await signedOut();
      }),

    // This device is signed out either way; a request the service did not get is still an error.
    logoutAll: () =>
      busy(async () => {
        try {
          await commands.cloudLogoutAll();
        } catch (error) {
          await signedOut();
          throw error;
        }
        await signedOut();
      }),

    // The core signs the device out and drops a cloud sync target along with the account.
    deleteAccount: (otpToken) =>
      busy(async () => {
        await commands.cloudDeleteAccount(otpToken);
        await signedOut();
      }),

    fetchMembers: () => fetchList("members", commands.cloudMembers),

    invite: (email, lang = null) =>
      busy(async () => {
        const invitation = await commands.cloudInvite(email, lang);
        await get().fetchMembers();
        return invitation;
      }),

    acceptInvite: (id) =>
      busy(async () => {
        const accepted = await commands.cloudAcceptInvite(id);
        await get().refresh();
        return accepted;
      }),

    // The status follows, so the pending-approvals count drops with the approval.
    approveGrant: (memberId, expectedFingerprint) =>
      busy(async () => {
        await commands.cloudApproveGrant(memberId, expectedFingerprint);
        await get().fetchMembers();
        await get().refresh();
      }),

    removeMember: (memberId, otpToken) =>
      busy(async () => {
        await commands.cloudRemoveMember(memberId, otpToken);
        await get().fetchMembers();
      }),

    fetchSessions: () => fetchList("sessions", commands.cloudSessions),

    revokeSession: (id) =>
      quiet(async () => {
        await commands.cloudRevokeSession(id);
        await get().fetchSessions();
      }),
  };
});

export const signedInStatus = (status: CloudStatusRecord | null): status is CloudStatusRecord => status?.signed_in === true;

export function resetCloudStoreForTests(): void {
  useCloudStore.setState(initial);
}

/** The cloud sync target of a signed-in account that has its cloud vault, or null. */
export function cloudTargetOf(status: CloudStatusRecord | null): { kind: "korvaneCloud"; accountEmail: string; vaultId: string } | null {
  if (!signedInStatus(status) || !status.email || !status.vault?.id) return null;
  return { kind: "korvaneCloud", accountEmail: status.email, vaultId: status.vault.id };
}
