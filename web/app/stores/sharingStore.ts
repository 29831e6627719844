import { create } from "zustand";
import { toAppError } from "../core/appError";
import { commands } from "../core/commands";
import type { InviteAcceptResult, InviteItem, MemberItem, SessionItem } from "../core/records";
import type { z } from "../core/zod";

// The shared vault's members and the account's device sessions, with the actions the account
// view offers on them. One `loading` flag covers invitation, approval and removal, so every busy
// button of these sections shows it.

export type Member = z.infer<typeof MemberItem>;
export type Invitation = z.infer<typeof InviteItem>;
export type Session = z.infer<typeof SessionItem>;
export type AcceptedInvitation = z.infer<typeof InviteAcceptResult>;

interface State {
  members: Member[];
  sessions: Session[];
  loading: boolean;
  error: string | null;
}

interface Actions {
  fetchMembers(): Promise<Member[]>;
  invite(email: string, lang?: string | null): Promise<Invitation>;
  acceptInvite(id: string): Promise<AcceptedInvitation>;
  approveGrant(memberId: string, expectedFingerprint: string): Promise<void>;
  removeMember(memberId: string, otpToken: string): Promise<void>;
  fetchSessions(): Promise<Session[]>;
  revokeSession(id: string): Promise<void>;
  /** A one-time code for a step the user confirms; its failure is only recorded. */
  requestStepUpCode(email: string): Promise<void>;
  /** What re-reads the account's status after a change (the account view sets it). */
  setStatusRefresher(refresh: (() => Promise<unknown>) | null): void;
}

const messageOf = (error: unknown) => toAppError(error).message;

let refreshStatus: (() => Promise<unknown>) | null = null;

export const useSharingStore = create<State & Actions>()((set, get) => {
  // Runs an action under the one loading flag; its failure is recorded and passed on.
  async function busy<T>(work: () => Promise<T>): Promise<T> {
    set({ loading: true });
    try {
      return await work();
    } catch (error) {
      set({ error: messageOf(error) });
      throw error;
    } finally {
      set({ loading: false });
    }
  }
  return {
    members: [],
    sessions: [],
    loading: false,
    error: null,

    async fetchMembers() {
      try {
        const members = await commands.cloudMembers();
        set({ members, error: null });
        return members;
      } catch (error) {
        set({ error: messageOf(error) });
        return [];
      }
    },
    invite: (email, lang = null) =>
      busy(async () => {
        const invitation = await commands.cloudInvite(email, lang);
        await get().fetchMembers();
        return invitation;
      }),
    acceptInvite: (id) =>
      busy(async () => {
        const accepted = await commands.cloudAcceptInvite(id);
        await refreshStatus?.();
        return accepted;
      }),
    approveGrant: (memberId, expectedFingerprint) =>
      busy(async () => {
        await commands.cloudApproveGrant(memberId, expectedFingerprint);
        await get().fetchMembers();
        await refreshStatus?.();
      }),
    removeMember: (memberId, otpToken) =>
      busy(async () => {
        await commands.cloudRemoveMember(memberId, otpToken);
        await get().fetchMembers();
      }),
    async fetchSessions() {
      try {
        const sessions = await commands.cloudSessions();
        set({ sessions, error: null });
        return sessions;
      } catch (error) {
        set({ error: messageOf(error) });
        return [];
      }
    },
    async revokeSession(id) {
      try {
        await commands.cloudRevokeSession(id);
      } catch (error) {
        set({ error: messageOf(error) });
        throw error;
      }
      await get().fetchSessions();
    },
    async requestStepUpCode(email) {
      try {
        await commands.cloudRequestOtp(email, "stepup");
      } catch (error) {
        set({ error: messageOf(error) });
      }
    },
    setStatusRefresher(refresh) {
      refreshStatus = refresh;
    },
  };
});
