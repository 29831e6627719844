import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { defaultConfig } from "../../core/appConfig";
import { setTransport } from "../../shell";
import { testTransport } from "../../shell/testTransport";
import { useConfigStore } from "../../stores/configStore";
import { useInterfaceStore } from "../../stores/interfaceStore";
import { findTheme, THEMES } from "../../theme/themes";
import { SettingsScreen } from "./SettingsScreen";

afterEach(() => cleanup());

// The DOM reads inline colours back in rgb() form.
const hexToRgb = (hex: string) => {
  const n = Number.parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
};

describe("the touch appearance page", () => {
  it("names its parts with the Indonesian texts, and the language with both names", () => {
    setTransport(testTransport(() => null));
    useConfigStore.setState({ config: { ...defaultConfig, ui: { ...defaultConfig.ui, language: "id", powerUserMode: true } }, loaded: true });
    useInterfaceStore.setState({ mobileSettingsPage: "appearance" });
    render(<SettingsScreen />);
    const headings = screen.getAllByRole("heading").map((h) => h.textContent);
    expect(headings).toEqual(["Tampilan", "Tema", "Terang atau gelap", "Warna aksen", "Teks", "Ekstra", "Bahasa / Language"]);
    for (const option of ["Otomatis", "Terang", "Gelap", "Font aplikasi"]) expect(screen.getByText(option)).toBeTruthy();
    expect(screen.getByRole("radiogroup", { name: "Tema" })).toBeTruthy();
  });

  it("draws the themes as one row of previews in table order, the chosen one bordered in its accent", () => {
    setTransport(testTransport(() => null));
    useConfigStore.setState({ config: { ...defaultConfig, theme: { ...defaultConfig.theme, id: "verde", mode: "dark" } }, loaded: true });
    useInterfaceStore.setState({ mobileSettingsPage: "appearance" });
    render(<SettingsScreen />);
    const row = screen.getByRole("radiogroup", { name: "Theme" });
    const swatches = within(row).getAllByRole("radio");
    expect(swatches.map((b) => b.getAttribute("aria-label"))).toEqual(THEMES.map((th) => th.name));
    expect(swatches.map((b) => b.textContent)).toEqual(THEMES.map((th) => th.name));
    const verde = findTheme("verde");
    const chosen = within(row).getByRole("radio", { name: "Verde" });
    expect(swatches.filter((b) => b.getAttribute("aria-checked") === "true")).toEqual([chosen]);
    expect(chosen.style.borderColor).toBe(hexToRgb(verde.accent));
    const preview = chosen.querySelector<HTMLElement>(".m-theme__preview")!;
    expect(preview.style.background).toBe(hexToRgb(verde.bgApp));
    expect(preview.querySelector<HTMLElement>(".m-theme__rail")!.style.background).toBe(hexToRgb(verde.bgPanel));
    const lines = [...preview.querySelectorAll<HTMLElement>(".m-theme__lines > span")];
    expect(lines.map((l) => [l.style.background, l.style.width])).toEqual([
      [hexToRgb(verde.accent), "60%"],
      [hexToRgb(verde.textMuted), "90%"],
      [hexToRgb(verde.textMuted), "70%"],
    ]);
    fireEvent.click(within(row).getByRole("radio", { name: "Walnut" }));
    expect(useConfigStore.getState().config.theme.id).toBe("walnut");
    expect(within(row).getByRole("radio", { name: "Walnut" }).getAttribute("aria-checked")).toBe("true");
  });
});
