import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultConfig } from "../../app/core/appConfig";
import { setTransport } from "../../app/shell";
import { testTransport } from "../../app/shell/testTransport";
import { useConfigStore } from "../../app/stores/configStore";
import { useNotesStore } from "../../app/stores/notesStore";
import { defaultPlatformInfo, setPlatformInfo } from "../../app/stores/platformInfo";
import { EditorSection, registerReorganiseDailyNotes } from "./EditorSection";
import { GeneralSection } from "./GeneralSection";
import { LayoutSection } from "./LayoutSection";
import { setLanguageSettingSource } from "../../app/i18n/translate";
import { SettingsContent } from "./SettingsContent";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import { useLayoutStore } from "../../app/stores/layoutStore";

const behavior = () => useConfigStore.getState().config.behavior;
const interval = () => screen.getByTestId("auto-backup-interval") as HTMLSelectElement;

let folders: string[] = [];
beforeEach(() => {
  folders = ["/backups", "/other"];
  setTransport(testTransport((cmd) => (cmd === "plugin:dialog|open" ? (folders.shift() ?? null) : null)));
  useConfigStore.setState({ config: defaultConfig, loaded: true, saveDisabled: false });
});
afterEach(() => {
  cleanup();
  setTransport(null);
  setPlatformInfo(defaultPlatformInfo);
  registerReorganiseDailyNotes(null);
  vi.useRealTimers();
});

describe("the general section", () => {
  it("makes a newly chosen backup folder weekly, keeps a chosen interval, and Clear turns backups off", async () => {
    render(<GeneralSection />);
    expect(interval().disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Choose…" }));
    await screen.findByText("/backups");
    expect(behavior()).toMatchObject({ autoBackupDir: "/backups", autoBackupDays: 7 });
    expect(interval().disabled).toBe(false);

    fireEvent.change(interval(), { target: { value: "1" } });
    fireEvent.click(screen.getByRole("button", { name: "Choose…" }));
    await screen.findByText("/other");
    expect(behavior()).toMatchObject({ autoBackupDir: "/other", autoBackupDays: 1 });

    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    expect(behavior()).toMatchObject({ autoBackupDir: null, autoBackupDays: 0 });
    expect(interval().disabled).toBe(true);
    expect(interval().selectedOptions[0].textContent).toBe("Never");
    expect(screen.getByText("No folder chosen")).toBeTruthy();
  });

  it("shows the tray row only with a tray icon, and the capture switch off where global shortcuts cannot work", () => {
    useConfigStore.setState({ config: { ...defaultConfig, behavior: { ...defaultConfig.behavior, quickCaptureEnabled: true } } });
    const { unmount } = render(<GeneralSection />);
    expect(screen.queryByText("Keep running in the tray when closed")).toBeNull();
    const capture = screen.getByRole("switch", { name: "Enabled" });
    expect([capture.getAttribute("aria-checked"), (capture as HTMLButtonElement).disabled]).toEqual(["false", true]);
    expect(screen.getByText("Not available on this desktop (Wayland)")).toBeTruthy();
    unmount();

    setPlatformInfo({ ...defaultPlatformInfo, trayActive: true, globalShortcutUsable: true });
    render(<GeneralSection />);
    expect(screen.getByRole("switch", { name: "Close to tray" })).toBeTruthy();
    expect(screen.getByRole("switch", { name: "Enabled" }).getAttribute("aria-checked")).toBe("true");
  });
});

describe("the editor section", () => {
  it("moves older daily notes only on a second click within 6 seconds", async () => {
    vi.useFakeTimers();
    const reorganise = vi.fn(() => Promise.resolve());
    registerReorganiseDailyNotes(reorganise);
    useNotesStore.setState({ vault: { name: "V", root: "/v" } as never });
    render(<EditorSection />);
    fireEvent.click(screen.getByRole("button", { name: "Move older daily notes into year/month folders" }));
    expect(screen.getByRole("button", { name: "Click again to move them" })).toBeTruthy();
    act(() => vi.advanceTimersByTime(6_000));
    fireEvent.click(screen.getByRole("button", { name: "Move older daily notes into year/month folders" }));
    expect(reorganise).not.toHaveBeenCalled();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Click again to move them" })));
    expect(reorganise).toHaveBeenCalledTimes(1);
    useNotesStore.setState({ vault: null });
  });

  it("saves the daily folder as typed, refuses a bad name and keeps the setting", () => {
    render(<EditorSection />);
    const field = screen.getByRole("textbox", { name: "Daily notes folder name" });
    fireEvent.change(field, { target: { value: "Journal/Bad:Name" } });
    fireEvent.blur(field);
    expect(screen.getByRole("alert").textContent).toMatch(/cannot contain/);
    expect(useConfigStore.getState().config.editor.dailyNoteFolder ?? "Daily").toBe("Daily");
    fireEvent.change(field, { target: { value: " Journal/2025 " } });
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.blur(field);
    expect(useConfigStore.getState().config.editor.dailyNoteFolder).toBe("Journal/2025");
  });
});

describe("the section rail", () => {
  const current = () => screen.getByRole("navigation").querySelector("[aria-current=page]")?.textContent;
  it("keeps the picked section when the Preferences move to another placement, and follows a newly opened one", () => {
    act(() => useInterfaceStore.getState().setSettingsTab("appearance"));
    const first = render(<SettingsContent docked />);
    fireEvent.click(screen.getByRole("button", { name: "Shortcuts" }));
    expect(current()).toBe("Shortcuts");
    expect(useInterfaceStore.getState().settingsTab).toBe("appearance");
    first.unmount();
    render(<SettingsContent variant="wide" />);
    expect(current()).toBe("Shortcuts");
    act(() => useInterfaceStore.getState().setSettingsTab("editor"));
    expect(current()).toBe("Editor");
    act(() => useInterfaceStore.getState().setSettingsTab(null));
    expect(screen.queryByRole("navigation")).toBeNull();
    act(() => useInterfaceStore.getState().setSettingsTab("editor"));
    expect(current()).toBe("Editor");
    act(() => useInterfaceStore.getState().setSettingsTab(null));
  });

  it("shows a section asked for by name even when it is the open one and another was picked since", () => {
    act(() => useInterfaceStore.getState().setSettingsTab("account"));
    render(<SettingsContent variant="wide" />);
    fireEvent.click(screen.getByRole("button", { name: "Sync" }));
    expect(current()).toBe("Sync");
    act(() => useInterfaceStore.getState().showSettingsSection("account"));
    expect(current()).toBe("Account");
    act(() => useInterfaceStore.getState().setSettingsTab(null));
  });

  it("offers “Open as a window” in the narrow rail only where the Preferences are not floating already", () => {
    act(() => useInterfaceStore.getState().setSettingsTab("appearance"));
    act(() => useLayoutStore.getState().setPreferencesPlacement("split"));
    const { rerender } = render(<SettingsContent variant="narrow" docked />);
    expect(screen.getByRole("button", { name: "Turn Preferences into a floating window" })).toBeTruthy();
    act(() => useLayoutStore.getState().setPreferencesPlacement("floating"));
    rerender(<SettingsContent variant="narrow" />);
    expect(screen.queryByRole("button", { name: "Turn Preferences into a floating window" })).toBeNull();
    act(() => useLayoutStore.getState().setPreferencesPlacement("tab"));
    act(() => useInterfaceStore.getState().setSettingsTab(null));
  });
});

describe("the widgets list in Indonesian", () => {
  it("names each widget in its controls by its Indonesian title", () => {
    useConfigStore.setState({ config: { ...defaultConfig, ui: { ...defaultConfig.ui, language: "id" } }, loaded: true });
    setLanguageSettingSource(() => useConfigStore.getState().config.ui.language);
    render(<LayoutSection />);
    expect(screen.getByRole("combobox", { name: "Tempat Berkas" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Pindahkan Berkas ke bawah" })).toBeTruthy();
    expect(screen.queryAllByLabelText(/\bFiles\b/)).toEqual([]);
    setLanguageSettingSource(() => "system");
  });
});
