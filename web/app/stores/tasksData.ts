import { useEffect } from "react";
import { create } from "zustand";
import { commands } from "../core/commands";
import type { TaskRecord } from "../model/dates";
import { useIndexStore } from "./indexStore";

// The vault's task lines for the tasks widget, scanned once per index version however many
// views ask, and again after a task is toggled.

interface State {
  tasks: TaskRecord[];
  loaded: boolean;
  scannedVersion: number | null;
  refresh(version?: number): Promise<void>;
}

export const useHomeTasks = create<State>()((set, get) => ({
  tasks: [],
  loaded: false,
  scannedVersion: null,
  async refresh(version) {
    if (version !== undefined && get().scannedVersion === version) return;
    if (version !== undefined) set({ scannedVersion: version });
    try {
      const tasks = await commands.tasksScanVault();
      set({ tasks, loaded: true });
    } catch {
      set({ loaded: true });
    }
  },
}));

export function useTaskScan(): void {
  const version = useIndexStore((s) => s.version);
  useEffect(() => void useHomeTasks.getState().refresh(version), [version]);
}
