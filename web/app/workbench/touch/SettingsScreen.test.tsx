import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { defaultConfig } from "../../core/appConfig";
import { setTransport } from "../../shell";
import { testTransport } from "../../shell/testTransport";
import { useConfigStore } from "../../stores/configStore";
import { useInterfaceStore } from "../../stores/interfaceStore";
import { SettingsScreen } from "./SettingsScreen";

afterEach(() => cleanup());

describe("the touch appearance page", () => {
  it("names its parts with the Indonesian texts, and the language with both names", () => {
    setTransport(testTransport(() => null));
    useConfigStore.setState({ config: { ...defaultConfig, ui: { ...defaultConfig.ui, language: "id", powerUserMode: true } }, loaded: true });
    useInterfaceStore.setState({ mobileSettingsPage: "appearance" });
    render(<SettingsScreen />);
    const headings = screen.getAllByRole("heading").map((h) => h.textContent);
    expect(headings).toEqual(["Tampilan", "Terang atau gelap", "Tema", "Warna aksen", "Teks", "Ekstra", "Bahasa / Language"]);
    for (const option of ["Otomatis", "Terang", "Gelap", "Font aplikasi"]) expect(screen.getByText(option)).toBeTruthy();
    expect(screen.getByRole("group", { name: "Tema" })).toBeTruthy();
  });
});
