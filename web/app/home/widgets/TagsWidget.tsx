import { useI18n } from "../../i18n/useI18n";
import { useIndexStore } from "../../stores/indexStore";
import { useInterfaceStore } from "../../stores/interfaceStore";
import { isBuilt } from "../../model/unbuilt";

/** Every tag of the vault with its note count; choosing one searches for it. */
export function TagsWidget() {
  const { t } = useI18n();
  const tags = useIndexStore((s) => s.tags);
  if (tags.length === 0) return <p className="qm-widget-pad qm-widget-quiet">{t("home.widgets.tagsEmpty")}</p>;
  const choose = (tag: string) => {
    const ui = useInterfaceStore.getState();
    ui.setActiveTag(tag);
    ui.setSearchQuery(`tag:${tag}`);
    ui.triggerFocusSearch();
  };
  // Without the files panel's search a tag has nowhere to show its notes, so it is only listed.
  const searchable = isBuilt("filesSearch");
  return (
    <div className="qm-widget-pad qm-tag-cloud">
      {tags.map(({ tag, count }) =>
        searchable ? (
          <button key={tag} type="button" className="qm-tag-chip" onClick={() => choose(tag)}>
            #{tag} <span className="qm-muted">{count}</span>
          </button>
        ) : (
          <span key={tag} className="qm-tag-chip qm-tag-chip--static">
            #{tag} <span className="qm-muted">{count}</span>
          </span>
        ),
      )}
    </div>
  );
}
