import { useEffect } from "react";
import { signedInStatus, useCloudStore } from "../stores/cloudStore";
import { AccountView } from "./AccountView";
import { CloudSignInForm } from "./CloudSignInForm";
import { RecoveryKeyPanel } from "./RecoveryKeyPanel";
import "./account.css";

// The Account page of the Preferences: a recovery key waiting to be saved takes the whole page;
// otherwise the sign-in form, or the signed-in account.

export function AccountSettings() {
  const status = useCloudStore((s) => s.status);
  const pendingKey = useCloudStore((s) => s.pendingRecoveryKey);
  const signedIn = signedInStatus(status);

  useEffect(() => {
    void useCloudStore.getState().refresh();
  }, []);

  // The lists follow every sign-in.
  useEffect(() => {
    if (!signedIn) return;
    void useCloudStore.getState().fetchMembers();
    void useCloudStore.getState().fetchSessions();
  }, [signedIn]);

  return (
    <div className="qm-prefs-section qm-account" data-testid="account-settings">
      {pendingKey ? <RecoveryKeyPanel /> : signedIn ? <AccountView status={status} /> : <CloudSignInForm />}
    </div>
  );
}
