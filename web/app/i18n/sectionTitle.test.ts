import { describe, expect, it } from "vitest";
import { SECTION_REGISTRY, noteCardId } from "../model/sections";
import { sectionTitle } from "./sectionTitle";
import { translate } from "./translate";

describe("section titles", () => {
  it("names every section in Indonesian, and keeps a note card's own title", () => {
    const english = Object.keys(SECTION_REGISTRY).map((id) => sectionTitle({ id, title: SECTION_REGISTRY[id].title }, "en"));
    const indonesian = Object.keys(SECTION_REGISTRY).map((id) => sectionTitle({ id, title: SECTION_REGISTRY[id].title }, "id"));
    expect(english).toEqual(Object.values(SECTION_REGISTRY).map((entry) => entry.title));
    expect(indonesian.filter((title, i) => title === english[i] && title !== "Tags")).toEqual([]);
    expect(sectionTitle({ id: "files", title: "Files" }, "id")).toBe("Berkas");
    expect(sectionTitle({ id: noteCardId("Plan.md"), title: "Plan" }, "id")).toBe("Plan");
  });
});

describe("the note details with no note open", () => {
  it("speaks Indonesian, while the outline keeps its fixed English text", () => {
    expect(translate("panels.noNoteSelected", undefined, "id")).toBe("Tidak ada catatan yang dipilih.");
    expect(translate("outlinePanel.noNote", undefined, "id")).toBe("No note selected.");
  });
});
