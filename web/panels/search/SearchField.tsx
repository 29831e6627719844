import { IconSearch, IconX } from "@tabler/icons-react";
import { useEffect, useRef } from "react";
import { useI18n } from "../../app/i18n/useI18n";
import { useInterfaceStore } from "../../app/stores/interfaceStore";

function closeSearch(): void {
  const ui = useInterfaceStore.getState();
  ui.setSearchQuery("");
  ui.setActiveTag(null);
  ui.setFilesFilterOpen(false);
}

/** The search field at the top of the Files section, bound to the sidebar's search text. */
export function SearchField() {
  const { t } = useI18n();
  const query = useInterfaceStore((s) => s.searchQuery);
  const open = useInterfaceStore((s) => s.filesFilterOpen);
  const focusTrigger = useInterfaceStore((s) => s.searchFocusTrigger);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) return;
    input.current?.focus();
    input.current?.select();
  }, [open, focusTrigger]);

  if (!open && query === "") return null;
  return (
    <div className="qm-search-field">
      <IconSearch size={14} className="qm-search-field__icon" aria-hidden />
      <input
        ref={input}
        type="text"
        className="qm-search-field__input"
        placeholder={t("search.placeholder")}
        aria-label={t("search.fieldLabel")}
        value={query}
        spellCheck={false}
        onChange={(e) => useInterfaceStore.getState().setSearchQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== "Escape") return;
          e.preventDefault();
          e.stopPropagation();
          closeSearch();
        }}
        onBlur={() => {
          if (useInterfaceStore.getState().searchQuery === "") useInterfaceStore.getState().setFilesFilterOpen(false);
        }}
      />
      {query !== "" && (
        <button type="button" className="qm-search-field__clear" title={t("search.clear")} aria-label={t("search.clear")} onClick={closeSearch}>
          <IconX size={13} aria-hidden />
        </button>
      )}
    </div>
  );
}
