import { IconHash } from "@tabler/icons-react";
import { useI18n } from "../../app/i18n/useI18n";
import { useIndexStore } from "../../app/stores/indexStore";
import { useInterfaceStore } from "../../app/stores/interfaceStore";
import { EmptyState } from "../../app/ui/EmptyState";
import { tagSearchText } from "./tagRules";
import "./tags.css";

function chooseTag(tag: string): void {
  const ui = useInterfaceStore.getState();
  if (ui.activeTag === tag) {
    ui.setActiveTag(null);
    ui.setSearchQuery("");
    ui.setFilesFilterOpen(false);
    return;
  }
  ui.setActiveTag(tag);
  ui.setSearchQuery(tagSearchText(tag));
  // The Files section shows the tag's notes; bring the left panel out if it is tucked away.
  ui.triggerFocusSearch();
}

/** The vault's tags, each with how many notes use it; a click runs a search for that tag. */
export function TagsPanel() {
  const { t } = useI18n();
  const tags = useIndexStore((s) => s.tags);
  const activeTag = useInterfaceStore((s) => s.activeTag);
  if (tags.length === 0) return <EmptyState message={t("tagsPanel.empty")} />;
  return (
    <ul className="qm-tag-list" aria-label={t("tagsPanel.listLabel")}>
      {tags.map(({ tag, count }) => (
        <li key={tag}>
          <button
            type="button"
            className={`qm-tag qm-tag--clickable${tag === activeTag ? " is-active" : ""}`}
            aria-pressed={tag === activeTag}
            title={t(count === 1 ? "tagsPanel.tooltipOne" : "tagsPanel.tooltipMany", { count, tag })}
            onClick={() => chooseTag(tag)}
          >
            <IconHash size={11} aria-hidden />
            <span className="qm-tag__name">{tag}</span>
            <span className="qm-tag__count">{count}</span>
          </button>
        </li>
      ))}
    </ul>
  );
}
