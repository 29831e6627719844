import { IconTrash } from "@tabler/icons-react";
import { useEffect, useRef, useState } from "react";
import { toAppError } from "../../core/appError";
import { commands } from "../../core/commands";
import { useI18n } from "../../i18n/useI18n";
import { addToast, useInterfaceStore } from "../../stores/interfaceStore";
import { useSharingStore, type Member, type Session } from "../../stores/sharingStore";
import { Button, IconButton } from "../../ui/Button";
import { Modal } from "../../ui/Modal";
import { formatSafetyNumber } from "./safetyNumber";
import { memberStatusView } from "./memberStatus";
import "./sharing.css";

// The account view's shared-vault members with their invitation, safety-number and removal
// dialogs, and the account's device sessions. The account page mounts it once signed in and
// passes what it knows of the account from the cloud status.

export interface SharedVaultSectionsProps {
  email: string;
  vaultRole: string | null;
  pendingApprovals: number;
  /** Re-reads the cloud status, so the pending-approvals count follows an approval. */
  refreshStatus: () => Promise<unknown>;
}

const K = "settings.account.";

interface SafetyDialog {
  member: Member;
  keyChanged: boolean;
}

const failToast = (t: (key: string) => string, error: unknown) =>
  addToast({ title: t("common.error"), description: toAppError(error).message, variant: "danger" });

export function SharedVaultSections({ email, vaultRole, pendingApprovals, refreshStatus }: SharedVaultSectionsProps) {
  const { t } = useI18n();
  const { members, sessions, loading } = useSharingStore();
  const [inviting, setInviting] = useState(false);
  const [safety, setSafety] = useState<SafetyDialog | null>(null);
  const [removing, setRemoving] = useState<Member | null>(null);
  const isOwner = vaultRole === "owner";

  useEffect(() => {
    const store = useSharingStore.getState();
    store.setStatusRefresher(refreshStatus);
    void store.fetchMembers();
    void store.fetchSessions();
    return () => store.setStatusRefresher(null);
  }, [refreshStatus]);

  const startRemoval = (member: Member) => {
    setRemoving(member);
    void useSharingStore.getState().requestStepUpCode(email);
  };

  return (
    <>
      <section className="qm-sharing" aria-labelledby="qm-sharing-members">
        <div className="qm-sharing__head">
          <div>
            <h3 id="qm-sharing-members">{t(`${K}membersTitle`)}</h3>
            <p className="qm-sharing__desc">{t(`${K}membersDesc`)}</p>
          </div>
          {isOwner && (
            <Button variant="secondary" size="sm" onClick={() => setInviting(true)}>
              {t(`${K}inviteMember`)}
            </Button>
          )}
        </div>
        {pendingApprovals > 0 && (
          <div className="qm-sharing__banner" role="status">
            {t(`${K}pendingApprovalsBanner`, { count: pendingApprovals })}
          </div>
        )}
        <ul className="qm-sharing__list">
          {members.map((member) => {
            const status = memberStatusView(member.status);
            const self = member.email === email;
            return (
              <li key={member.user_id} className="qm-sharing__row" data-member={member.email}>
                <div className="qm-sharing__who">
                  <span>
                    {member.email}
                    {self && ` (${t(`${K}currentDevice`)})`}
                  </span>
                  <span className="qm-sharing__badge">{t(member.role === "owner" ? `${K}roleOwner` : `${K}roleMember`)}</span>
                  <span className={`qm-sharing__badge qm-sharing__badge--${status.tone}`}>{t(status.label)}</span>
                </div>
                {isOwner && (
                  <div className="qm-sharing__actions">
                    {status.verify && (
                      <Button size="sm" onClick={() => setSafety({ member, keyChanged: status.keyChanged })}>
                        {t(`${K}verifySafetyNumber`)}
                      </Button>
                    )}
                    {!self && (
                      <IconButton size="sm" variant="danger" title={t(`${K}removeMember`)} onClick={() => startRemoval(member)}>
                        <IconTrash size={14} />
                      </IconButton>
                    )}
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      </section>
      <SessionsSection sessions={sessions} />
      {inviting && <InviteDialog loading={loading} onClose={() => setInviting(false)} />}
      {safety && (
        <SafetyNumberDialog
          dialog={safety}
          loading={loading}
          onClose={() => setSafety(null)}
          onRemove={() => {
            setSafety(null);
            startRemoval(safety.member);
          }}
        />
      )}
      {removing && <RemoveDialog member={removing} email={email} loading={loading} onClose={() => setRemoving(null)} />}
    </>
  );
}

function InviteDialog({ loading, onClose }: { loading: boolean; onClose: () => void }) {
  const { t } = useI18n();
  const [typed, setTyped] = useState("");
  const fieldRef = useRef<HTMLInputElement>(null);
  const send = async () => {
    const address = typed.trim();
    if (!address.includes("@")) return;
    try {
      await useSharingStore.getState().invite(address);
      addToast({ title: t(`${K}inviteMember`), description: t(`${K}inviteSent`, { email: address }), variant: "success" });
      setTyped("");
      onClose();
    } catch (error) {
      failToast(t, error);
    }
  };
  return (
    <Modal isOpen onClose={onClose} title={t(`${K}inviteMember`)} initialFocusRef={fieldRef} maxWidth={420}>
      <form
        className="qm-sharing__form"
        onSubmit={(event) => {
          event.preventDefault();
          void send();
        }}
      >
        <label className="qm-sharing__field">
          <span>{t(`${K}email`)}</span>
          <input
            ref={fieldRef}
            type="email"
            value={typed}
            placeholder={t(`${K}inviteEmailPlaceholder`)}
            onChange={(event) => setTyped(event.target.value)}
          />
        </label>
        <div className="qm-sharing__buttons">
          <Button onClick={onClose}>{t("common.cancel")}</Button>
          <Button type="submit" variant="primary" disabled={!typed.includes("@")} loading={loading}>
            {t(`${K}sendInvite`)}
          </Button>
        </div>
      </form>
    </Modal>
  );
}

function SafetyNumberDialog({
  dialog,
  loading,
  onClose,
  onRemove,
}: {
  dialog: SafetyDialog;
  loading: boolean;
  onClose: () => void;
  onRemove: () => void;
}) {
  const { t } = useI18n();
  const [matched, setMatched] = useState(false);
  const { member, keyChanged } = dialog;
  const approve = async () => {
    try {
      // The core checks the number exactly as the list gave it, not the grouped display form.
      await useSharingStore.getState().approveGrant(member.user_id, member.fingerprint);
      addToast({ title: t(`${K}approve`), description: t("common.done"), variant: "success" });
      setMatched(false);
      onClose();
    } catch (error) {
      failToast(t, error);
    }
  };
  return (
    <Modal isOpen onClose={onClose} title={t(`${K}verifySafetyNumber`)} maxWidth={460}>
      <div className="qm-sharing__form">
        <p>{member.email}</p>
        {keyChanged && (
          <div className="qm-sharing__danger" role="alert">
            {t(`${K}keyChangedWarning`)}
          </div>
        )}
        <output className="qm-sharing__number" data-testid="safety-number">
          {formatSafetyNumber(member.fingerprint)}
        </output>
        {!keyChanged && (
          <>
            <p>{t(`${K}safetyNumberInstructions`)}</p>
            <label className="qm-sharing__check">
              <input type="checkbox" checked={matched} onChange={(event) => setMatched(event.target.checked)} />
              <span>{t(`${K}numbersMatchCheckbox`)}</span>
            </label>
          </>
        )}
        <div className="qm-sharing__buttons">
          <Button onClick={onClose}>{t("common.cancel")}</Button>
          {keyChanged ? (
            <Button variant="danger" onClick={onRemove}>
              {t(`${K}removeMember`)}
            </Button>
          ) : (
            <Button variant="primary" disabled={!matched || member.fingerprint === ""} loading={loading} onClick={() => void approve()}>
              {t(`${K}approve`)}
            </Button>
          )}
        </div>
      </div>
    </Modal>
  );
}

function RemoveDialog({ member, email, loading, onClose }: { member: Member; email: string; loading: boolean; onClose: () => void }) {
  const { t } = useI18n();
  const [code, setCode] = useState("");
  const fieldRef = useRef<HTMLInputElement>(null);
  const remove = async () => {
    try {
      const verified = await commands.cloudVerifyOtp(email, code, "stepup");
      await useSharingStore.getState().removeMember(member.user_id, verified.otp_token);
      addToast({ title: t(`${K}removeMember`), description: t("common.done"), variant: "success" });
      setCode("");
      onClose();
    } catch (error) {
      failToast(t, error);
    }
  };
  return (
    <Modal isOpen onClose={onClose} title={t(`${K}removeMember`)} initialFocusRef={fieldRef} maxWidth={420}>
      <form
        className="qm-sharing__form"
        onSubmit={(event) => {
          event.preventDefault();
          if (code.length === 6) void remove();
        }}
      >
        <p>{t(`${K}removeMemberConfirm`, { email: member.email })}</p>
        <label className="qm-sharing__field">
          <span>{t(`${K}otpLabel`)}</span>
          <input
            ref={fieldRef}
            inputMode="numeric"
            autoComplete="one-time-code"
            value={code}
            placeholder={t(`${K}otpPlaceholder`)}
            onChange={(event) => setCode(event.target.value.replace(/\D/g, "").slice(0, 6))}
          />
          <small>{t(`${K}removeMemberStepUp`)}</small>
        </label>
        <div className="qm-sharing__buttons">
          <Button onClick={onClose}>{t("common.cancel")}</Button>
          <Button type="submit" variant="danger" disabled={code.length !== 6} loading={loading}>
            {t(`${K}removeMember`)}
          </Button>
        </div>
      </form>
    </Modal>
  );
}

function SessionsSection({ sessions }: { sessions: Session[] }) {
  const { t, formatDate } = useI18n();
  const setConfirm = useInterfaceStore((s) => s.setConfirm);
  const revoke = (session: Session) =>
    setConfirm({
      title: t(`${K}revokeConfirmTitle`),
      body: t(`${K}revokeConfirmBody`),
      confirmLabel: t(`${K}revoke`),
      destructive: true,
      onConfirm: async () => {
        try {
          await useSharingStore.getState().revokeSession(session.id);
          addToast({ title: t(`${K}revoke`), description: t("common.done"), variant: "success" });
        } catch (error) {
          failToast(t, error);
        }
      },
    });
  return (
    <section className="qm-sharing" aria-labelledby="qm-sharing-sessions">
      <h3 id="qm-sharing-sessions">{t(`${K}sessionsTitle`)}</h3>
      <ul className="qm-sharing__list">
        {sessions.map((session) => (
          <li key={session.id} className="qm-sharing__row">
            <div className="qm-sharing__who qm-sharing__who--stacked">
              <span>
                {`${session.device_name} (${session.platform})`}
                {session.is_current && <span className="qm-sharing__badge">{t(`${K}currentDevice`)}</span>}
              </span>
              <small>{t(`${K}lastSeen`, { time: formatDate(session.last_seen_at * 1000) })}</small>
            </div>
            {!session.is_current && (
              <Button size="sm" onClick={() => revoke(session)}>
                {t(`${K}revoke`)}
              </Button>
            )}
          </li>
        ))}
      </ul>
    </section>
  );
}
