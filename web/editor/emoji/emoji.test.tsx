import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setEditorLanguageSource } from "../strings";
import { loadEmojiData } from "./emojiData";
import { emojiCells, emojiIndex, gridKeyTarget } from "./emojiList";
import { EmojiPicker } from "./EmojiPicker";
import { kMaxRecent, kRecentIconsKey, kSkinToneKey, readRecentIcons, readSkinTone, rememberRecentIcon } from "./recents";

beforeEach(() => localStorage.clear());
afterEach(() => setEditorLanguageSource(() => "en"));

describe("emoji data", () => {
  it("has both languages in the same order, without the skin-tone components", async () => {
    const [en, id] = await Promise.all([loadEmojiData("en-GB"), loadEmojiData("ID")]);
    expect(en).toHaveLength(1914);
    expect(id.map((r) => r.emoji)).toEqual(en.map((r) => r.emoji));
    expect(new Set(en.map((r) => r.group))).toEqual(new Set([0, 1, 3, 4, 5, 6, 7, 8, 9]));
    expect(await loadEmojiData("en")).toBe(en);
    const wave = id.find((r) => r.emoji === "👋")!;
    expect(wave.label).toBe("tangan melambai");
    expect(wave.skins?.map((s) => s.tone)).toEqual([1, 2, 3, 4, 5]);
  });

  it("finds an emoji by its Indonesian name and by its English tag in the Indonesian data", async () => {
    const id = await loadEmojiData("id");
    const search = (text: string) => emojiCells({ data: id, index: emojiIndex(id), search: text, tab: "smileys-emotion", tone: 0, recents: [] });
    expect(search("melambai").map((c) => c.emoji)).toContain("👋");
    expect(search("  WAVE ").map((c) => c.emoji)).toContain("👋");
  });
});

describe("recent emoji and skin tone", () => {
  it("puts a choice first, drops its older place, and keeps 36", () => {
    for (let i = 0; i < kMaxRecent; i++) rememberRecentIcon(`e${i}`, null);
    expect(readRecentIcons()[0]).toBe("e35");
    rememberRecentIcon("e10", null);
    expect(readRecentIcons().slice(0, 2)).toEqual(["e10", "e35"]);
    expect(readRecentIcons()).toHaveLength(36);
    rememberRecentIcon("new", null);
    const list = readRecentIcons();
    expect(list).toHaveLength(36);
    expect(list[0]).toBe("new");
    expect(list).not.toContain("e0");
  });

  it("ignores an emoji the loaded data does not hold, and unreadable stored lists", () => {
    rememberRecentIcon("😀", new Set(["😀"]));
    expect(rememberRecentIcon("not-emoji", new Set(["😀"]))).toEqual(["😀"]);
    expect(readRecentIcons()).toEqual(["😀"]);
    localStorage.setItem(kRecentIconsKey, "{broken");
    expect(readRecentIcons()).toEqual([]);
    localStorage.setItem(kRecentIconsKey, JSON.stringify(["😀", 7, null]));
    expect(readRecentIcons()).toEqual(["😀"]);
  });

  it.each([
    [null, 0],
    ["3", 3],
    ["5", 5],
    ["7", 0],
    ["-1", 0],
    ["2.5", 0],
    ["x", 0],
  ])("reads the stored tone %j as %d", (stored, tone) => {
    if (stored !== null) localStorage.setItem(kSkinToneKey, stored);
    expect(readSkinTone()).toBe(tone);
  });

  it("reads as empty and default when storage refuses", () => {
    const spy = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(readRecentIcons()).toEqual([]);
    expect(readSkinTone()).toBe(0);
    spy.mockRestore();
  });
});

describe("grid keys", () => {
  // 20 buttons: rows of 8, 8 and 4.
  it.each([
    ["ArrowRight", null, 0],
    ["ArrowRight", 19, 0],
    ["ArrowLeft", 0, 19],
    ["ArrowDown", null, 0],
    ["ArrowDown", 3, 11],
    ["ArrowDown", 12, 12],
    ["ArrowDown", 17, 17],
    ["ArrowUp", 9, 1],
    ["ArrowUp", 5, 5],
    ["ArrowUp", null, null],
  ] as const)("%s from %s goes to %s", (key, from, to) => {
    expect(gridKeyTarget(key, from, 20)).toBe(to);
  });
});

describe("EmojiPicker", () => {
  it("chooses the waving hand in tone 3, remembers it toned and shows it on the Recent tab", async () => {
    const onSelect = vi.fn();
    const onClose = vi.fn();
    const first = render(<EmojiPicker currentIcon={null} onSelect={onSelect} onClose={onClose} />);
    await screen.findByRole("button", { name: "grinning face" });
    fireEvent.click(screen.getByRole("radio", { name: "Medium" }));
    fireEvent.click(screen.getByRole("tab", { name: "People & Body" }));
    const wave = await screen.findByRole("button", { name: "waving hand" });
    expect(wave.textContent).toBe("👋🏽");
    expect(wave.getAttribute("title")).toBe("waving hand (👋🏽)");
    fireEvent.click(wave);
    expect(onSelect).toHaveBeenCalledWith("👋🏽");
    expect(onClose).toHaveBeenCalled();
    expect(readRecentIcons()).toEqual(["👋🏽"]);
    expect(localStorage.getItem(kSkinToneKey)).toBe("3");
    first.unmount();

    render(<EmojiPicker currentIcon="👋🏽" onSelect={onSelect} onClose={() => {}} />);
    await screen.findByRole("button", { name: "grinning face" });
    fireEvent.click(screen.getByRole("tab", { name: "Recent" }));
    const recent = screen.getByRole("button", { name: "waving hand" });
    expect(recent.textContent).toBe("👋🏽");
    expect(recent.getAttribute("data-current")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Remove icon" }));
    expect(onSelect).toHaveBeenLastCalledWith(null);
  });

  it("searches in Indonesian, hides tones and tabs meanwhile, and moves the focus with the arrows", async () => {
    setEditorLanguageSource(() => "id");
    const onSelect = vi.fn();
    render(<EmojiPicker currentIcon={null} onSelect={onSelect} onClose={() => {}} />);
    const search = screen.getByRole("searchbox");
    await screen.findByRole("button", { name: "wajah gembira" });
    fireEvent.change(search, { target: { value: "wave" } });
    expect(screen.queryByRole("tablist")).toBeNull();
    expect(screen.queryByRole("radiogroup")).toBeNull();
    const found = screen.getAllByRole("button", { name: /melambai/ });
    expect(found[0].textContent).toBe("👋");
    fireEvent.keyDown(search, { key: "ArrowDown" });
    await waitFor(() => expect(document.activeElement).toBe(found[0]));
    fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    expect(onSelect).toHaveBeenCalledWith("👋");
    fireEvent.change(search, { target: { value: "zzzzqq" } });
    expect(screen.getByText("Tidak ada emoji yang cocok")).toBeTruthy();
  });

  it("renders 72 buttons at first and closes on Escape and on a press outside", async () => {
    const onClose = vi.fn();
    render(<EmojiPicker currentIcon={null} onSelect={() => {}} onClose={onClose} />);
    await screen.findByRole("button", { name: "grinning face" });
    expect(document.querySelectorAll(".qm-emoji-cell")).toHaveLength(72);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(document.body);
    expect(onClose).toHaveBeenCalledTimes(2);
    fireEvent.mouseDown(screen.getByRole("searchbox"));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("offers the application's sigils on a tab of their own and answers the chosen one's value", async () => {
    const onSelect = vi.fn();
    render(<EmojiPicker currentIcon="sigil:anchor" onSelect={onSelect} onClose={() => {}} />);
    // A note that has a sigil opens on the sigils, with its own marked.
    expect(screen.getByRole("tab", { name: "Sigils" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByRole("button", { name: "Anchor" }).getAttribute("data-current")).toBe("true");
    expect(document.querySelectorAll(".qm-emoji-cell")).toHaveLength(43);
    fireEvent.click(screen.getByRole("button", { name: "Fountain Nib" }));
    expect(onSelect).toHaveBeenCalledWith("sigil:nib");
  });

  it("finds sigils by name and search word in either language, beside the emoji", async () => {
    for (const language of ["en", "id"] as const) {
      setEditorLanguageSource(() => language);
      const onSelect = vi.fn();
      const view = render(<EmojiPicker currentIcon={null} onSelect={onSelect} onClose={() => {}} />);
      const field = screen.getByRole("searchbox");
      fireEvent.change(field, { target: { value: " fountain NIB " } });
      fireEvent.click(await screen.findByRole("button", { name: "Fountain Nib" }));
      expect(onSelect).toHaveBeenCalledWith("sigil:nib");
      // A word of one sigil and of emoji shows both.
      fireEvent.change(field, { target: { value: "anchor" } });
      expect(screen.getByRole("button", { name: "Anchor" })).toBeTruthy();
      await waitFor(() => expect(document.querySelectorAll(".qm-emoji-cell.qm-emoji").length).toBeGreaterThan(0));
      fireEvent.change(field, { target: { value: "harbor" } });
      expect(screen.getByRole("button", { name: "Anchor" })).toBeTruthy();
      fireEvent.change(field, { target: { value: "seal z" } });
      expect([...document.querySelectorAll(".qm-emoji-cell")].map((b) => b.getAttribute("aria-label"))).toEqual(["Seal Z"]);
      view.unmount();
    }
  });
});
