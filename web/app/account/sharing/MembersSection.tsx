import { IconTrash } from "@tabler/icons-react";
import { useRef, useState } from "react";
import { useI18n } from "../../i18n/useI18n";
import { useCloudStore, type CloudStatusRecord, type Member } from "../../stores/cloudStore";
import { Button, IconButton } from "../../ui/Button";
import { Modal } from "../../ui/Modal";
import { showDone, showError } from "../toasts";
import { formatSafetyNumber } from "./safetyNumber";
import { memberStatusView } from "./memberStatus";
import "./sharing.css";

// The account view's shared-vault members with their invitation, safety-number and removal
// dialogs. The account view mounts it once signed in; the lists are loaded by the Account page.

const K = "settings.account.";

interface SafetyDialog {
  member: Member;
  keyChanged: boolean;
}

/** The removal dialog and the changed-key path start with a fresh code; its failure stays in the store. */
const requestStepUpCode = (email: string) =>
  void useCloudStore
    .getState()
    .requestOtp(email, "stepup")
    .catch(() => undefined);

export function MembersSection({ status }: { status: CloudStatusRecord }) {
  const { t, plural } = useI18n();
  const members = useCloudStore((s) => s.members);
  const loading = useCloudStore((s) => s.loading);
  const [inviting, setInviting] = useState(false);
  const [safety, setSafety] = useState<SafetyDialog | null>(null);
  const [removing, setRemoving] = useState<Member | null>(null);
  const email = status.email ?? "";
  const isOwner = status.vault?.role === "owner";

  const startRemoval = (member: Member) => {
    setRemoving(member);
    requestStepUpCode(email);
  };

  return (
    <>
      <section className="qm-account-card qm-sharing" aria-labelledby="qm-sharing-members" data-testid="account-members">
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
        {status.pending_approvals > 0 && (
          <div className="qm-sharing__banner" role="status">
            {plural(`${K}pendingApprovalsBanner`, status.pending_approvals)}
          </div>
        )}
        <ul className="qm-sharing__list">
          {members.map((member) => {
            const view = memberStatusView(member.status);
            const self = member.email === email;
            return (
              <li key={member.user_id} className="qm-sharing__row" data-member={member.email}>
                <div className="qm-sharing__who">
                  <span>
                    {member.email}
                    {self && ` (${t(`${K}currentDevice`)})`}
                  </span>
                  <span className="qm-sharing__badge">{t(member.role === "owner" ? `${K}roleOwner` : `${K}roleMember`)}</span>
                  <span className={`qm-sharing__badge qm-sharing__badge--${view.tone}`}>{t(view.label)}</span>
                </div>
                {isOwner && (
                  <div className="qm-sharing__actions">
                    {view.verify && (
                      <Button size="sm" onClick={() => setSafety({ member, keyChanged: view.keyChanged })}>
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
      await useCloudStore.getState().invite(address);
      showDone(`${K}inviteMember`, `${K}inviteSent`, { email: address });
      setTyped("");
      onClose();
    } catch (error) {
      showError(error);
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
      await useCloudStore.getState().approveGrant(member.user_id, member.fingerprint);
      showDone(`${K}approve`);
      setMatched(false);
      onClose();
    } catch (error) {
      showError(error);
    }
  };
  return (
    <Modal isOpen onClose={onClose} title={t(`${K}verifySafetyNumber`)} maxWidth={560}>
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
      const store = useCloudStore.getState();
      const verified = await store.verifyOtp(email, code, "stepup");
      await store.removeMember(member.user_id, verified.otp_token);
      showDone(`${K}removeMember`);
      setCode("");
      onClose();
    } catch (error) {
      showError(error);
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
