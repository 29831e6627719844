import { useI18n } from "../../app/i18n/useI18n";
import { useConfigStore } from "../../app/stores/configStore";
import { MenuDivider, MenuItem, Popover } from "../home/Popover";
import { duplicateCategory } from "./categoryOps";
import { swapCategory, UNCATEGORIZED } from "./dashboardRules";

export function CategoryMenu(props: {
  categoryKey: string;
  name: string;
  x: number;
  y: number;
  named: readonly string[];
  onNewNote: () => void;
  onShowOnly: () => void;
  onRename: () => void;
  onDelete: () => void;
  onClose: () => void;
}) {
  const { t } = useI18n();
  const { categoryKey: key, named, onClose } = props;
  const run = (action: () => void) => () => {
    onClose();
    action();
  };
  const move = (direction: -1 | 1) => {
    const next = swapCategory(named, key, direction);
    if (next) useConfigStore.getState().setUi({ categories: next });
  };
  const at = named.indexOf(key);
  return (
    <Popover x={props.x} y={props.y} width={228} label={t("dashboard.categoryOptions", { name: props.name })} onClose={onClose}>
      <MenuItem label={t("dashboard.newNoteHere")} onClick={run(props.onNewNote)} />
      <MenuItem label={t("dashboard.showOnly")} onClick={run(props.onShowOnly)} />
      {key !== UNCATEGORIZED && (
        <>
          <MenuDivider />
          <MenuItem label={t("dashboard.rename")} onClick={run(props.onRename)} />
          <MenuItem label={t("dashboard.duplicate")} onClick={run(() => void duplicateCategory(key))} />
          <MenuDivider />
          <MenuItem label={t("dashboard.moveLeft")} disabled={at <= 0} onClick={run(() => move(-1))} />
          <MenuItem label={t("dashboard.moveRight")} disabled={at < 0 || at >= named.length - 1} onClick={run(() => move(1))} />
          <MenuDivider />
          <MenuItem label={t("dashboard.deleteCategory")} danger onClick={run(props.onDelete)} />
        </>
      )}
    </Popover>
  );
}
