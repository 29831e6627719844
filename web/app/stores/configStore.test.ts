import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { commands } from "../core/commands";
import { setTransport } from "../shell";
import { testTransport } from "../shell/testTransport";
import { defaultConfig } from "../core/appConfig";
import { useConfigStore } from "./configStore";
import { useInterfaceStore } from "./interfaceStore";

const stored = {
  version: 1,
  theme: { mode: "dark", id: "onyx", accent: "default", emojiStyle: "system" },
  editor: { ...defaultConfig.editor, pageStyle: "fancy" },
  ui: { ...defaultConfig.ui, language: "fr", extra: 1 },
  unknownSection: {},
};

function core(config: unknown, onSave: (config: unknown) => void = () => undefined) {
  const host = testTransport((cmd, args) => {
    if (cmd === "app_config_load") return { config, wasReset: false };
    if (cmd === "app_config_save") onSave((args as { config: unknown }).config);
    return cmd === "cloud_register" || cmd === "cloud_setup_keys" ? "ok" : null;
  });
  setTransport(host);
  return host;
}

beforeEach(() => {
  useConfigStore.setState({ config: defaultConfig, loaded: false, saveDisabled: false });
  useInterfaceStore.getState().reset();
});
afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("loading", () => {
  it("fills defaults, replaces values outside their lists and drops unknown keys", async () => {
    core(stored);
    const config = await useConfigStore.getState().load();
    expect(config.editor.pageStyle).toBe("plain");
    expect(config.ui.language).toBe("system");
    expect(config.theme.emojiStyle).toBe("colour");
    expect(config.behavior).toEqual(defaultConfig.behavior);
    expect(config).not.toHaveProperty("unknownSection");
    expect(config.ui).not.toHaveProperty("extra");
  });

  it("without a required section keeps the defaults and never saves this session", async () => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const saves: unknown[] = [];
    core({ ...stored, editor: undefined }, (c) => saves.push(c));
    await expect(useConfigStore.getState().load()).rejects.toMatchObject({ code: "ipc_contract" });
    expect(useConfigStore.getState()).toMatchObject({ loaded: true, saveDisabled: true, config: defaultConfig });
    expect(useInterfaceStore.getState().toasts.at(-1)?.title).toBe("Failed to load configuration");
    useConfigStore.getState().setEditor({ fontSize: 20 });
    await vi.advanceTimersByTimeAsync(1_000);
    await useConfigStore.getState().flush();
    expect(saves).toEqual([]);
  });
  // Only `validation` means the file was read and refused: the defaults are then safe to save.
  it.each([
    ["validation", true],
    ["io_error", false],
    ["Validation", false],
  ])("a load failing with %s falls back to the defaults and saves them: %s", async (code, fallsBack) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const saves: unknown[] = [];
    setTransport(
      testTransport((cmd, args) => {
        if (cmd === "app_config_load") throw { code, message: "bad config.json" };
        if (cmd === "app_config_save") saves.push((args as { config: unknown }).config);
        return null;
      }),
    );
    useConfigStore.setState({ config: { ...defaultConfig, editor: { ...defaultConfig.editor, fontSize: 31 } } });
    const loading = useConfigStore.getState().load();
    if (fallsBack) await expect(loading).resolves.toEqual(defaultConfig);
    else await expect(loading).rejects.toMatchObject({ message: "bad config.json" });
    expect(useConfigStore.getState()).toMatchObject({ loaded: true, saveDisabled: !fallsBack });
    expect(useConfigStore.getState().config.editor.fontSize).toBe(fallsBack ? defaultConfig.editor.fontSize : 31);
    expect(useInterfaceStore.getState().toasts.at(-1)).toMatchObject({
      title: "Failed to load configuration",
      description: "bad config.json",
    });
    await useConfigStore.getState().save();
    expect(saves).toHaveLength(fallsBack ? 1 : 0);
  });
});

describe("saving", () => {
  it("sends one save 400 ms after the last of several changes, holding all of them", async () => {
    vi.useFakeTimers();
    const saves: { editor: { fontSize: number; wordWrap: boolean; autosaveMs: number } }[] = [];
    core(stored, (c) => saves.push(c as (typeof saves)[number]));
    await useConfigStore.getState().load();
    const store = useConfigStore.getState();
    store.setEditor({ fontSize: 20 });
    await vi.advanceTimersByTimeAsync(100);
    store.setEditor({ wordWrap: false });
    await vi.advanceTimersByTimeAsync(100);
    store.setEditor({ autosaveMs: 900 });
    await vi.advanceTimersByTimeAsync(399);
    expect(saves).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves).toHaveLength(1);
    expect(saves[0].editor).toMatchObject({ fontSize: 20, wordWrap: false, autosaveMs: 900 });
  });

  it("saves a new sync interval at once and cancels the pending debounced save", async () => {
    vi.useFakeTimers();
    const saves: unknown[] = [];
    core(stored, (c) => saves.push(c));
    await useConfigStore.getState().load();
    useConfigStore.getState().setEditor({ fontSize: 20 });
    await useConfigStore.getState().setSync({ intervalMinutes: 15 });
    expect(saves).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(saves).toHaveLength(1);
  });
});

it("sends the interface language with the one-time-code, registration and key calls", async () => {
  vi.stubGlobal("navigator", { language: "en-GB" });
  const host = core(stored);
  useConfigStore.getState().setUi({ language: "en" });
  await commands.cloudRequestOtp("a@b.c", "login");
  useConfigStore.getState().setUi({ language: "system" });
  vi.stubGlobal("navigator", { language: "id-ID" });
  await commands.cloudRegister("tok", "pw");
  await commands.cloudSetupKeys("tok", "pw", "usr_1");
  const langs = host.calls
    .filter((c) => c.cmd.startsWith("cloud_"))
    .map((c) => [c.cmd, (c.args as { lang: string }).lang]);
  expect(langs).toEqual([
    ["cloud_request_otp", "en"],
    ["cloud_register", "id"],
    ["cloud_setup_keys", "id"],
  ]);
});
