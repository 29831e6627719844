import { create } from "zustand";
import { commands } from "../core/commands";
import type { AppLatestResponse } from "../core/records";
import type { z } from "../core/zod";

// The latest published version, as the cloud service last told it, and whether the user has
// dismissed the notice since the interface was loaded. These are the account store's
// `updateInfo` and `checkUpdate`, kept apart so the update notice stands on its own.

export type LatestVersion = z.infer<typeof AppLatestResponse>;

interface UpdateState {
  updateInfo: LatestVersion | null;
  dismissed: boolean;
  /** Asks the service; a test build clears the record, a failure keeps the one held. */
  checkUpdate(): Promise<LatestVersion | null>;
  dismiss(): void;
}

export const useUpdateStore = create<UpdateState>()((set) => ({
  updateInfo: null,
  dismissed: false,
  async checkUpdate() {
    let latest: LatestVersion;
    try {
      latest = await commands.cloudCheckUpdate();
    } catch {
      return null;
    }
    if (latest.testBuild) {
      set({ updateInfo: null });
      return null;
    }
    set({ updateInfo: latest });
    return latest;
  },
  dismiss() {
    set({ dismissed: true });
  },
}));
