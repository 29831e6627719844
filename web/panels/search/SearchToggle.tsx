import { IconSearch } from "@tabler/icons-react";
import { useI18n } from "../../app/i18n/useI18n";
import { useInterfaceStore } from "../../app/stores/interfaceStore";

/** The Files section header's search button: opens the search field, or closes the search. */
export function SearchToggle() {
  const { t } = useI18n();
  const pressed = useInterfaceStore((s) => s.filesFilterOpen || s.searchQuery !== "");
  return (
    <button
      type="button"
      className={`qm-icon-btn qm-search-toggle${pressed ? " is-pressed" : ""}`}
      aria-label={t("search.toggle")}
      title={t("search.toggleTitle")}
      aria-pressed={pressed}
      // The focus stays where it was; the field takes it itself when it opens.
      onMouseDown={(e) => e.preventDefault()}
      onClick={(e) => {
        e.stopPropagation();
        const ui = useInterfaceStore.getState();
        if (pressed) {
          ui.setSearchQuery("");
          ui.setActiveTag(null);
          ui.setFilesFilterOpen(false);
        } else ui.triggerFocusSearch();
      }}
    >
      <IconSearch size={13} aria-hidden />
    </button>
  );
}
