import { IconFileText, IconFolder, IconSearch, IconTrash } from "@tabler/icons-react";
import { useEffect, useMemo, useState } from "react";
import { openNote } from "../../app/actions/openNote";
import { refreshTree } from "../../app/actions/vaultChange";
import { toAppError } from "../../app/core/appError";
import { commands } from "../../app/core/commands";
import type { TrashItem } from "../../app/core/records";
import type { z } from "../../app/core/zod";
import { formatSavedAt } from "../../app/i18n/translate";
import { useI18n } from "../../app/i18n/useI18n";
import { addToast, useInterfaceStore } from "../../app/stores/interfaceStore";
import { Button, IconButton } from "../../app/ui/Button";
import { Modal } from "../../app/ui/Modal";
import { filterTrash, formatTrashSize, trashDisplayName } from "./trashRules";
import "./trash.css";

// The vault's trash: find an entry, put it back, delete it for good, or empty the whole trash.
// Names and paths come from the vault, so they are only ever drawn as text nodes.

type Item = z.infer<typeof TrashItem>;

const refreshed = () => window.dispatchEvent(new CustomEvent("qm-refresh-trash"));
const message = (error: unknown) => toAppError(error).message;

export default function TrashModal({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  if (!isOpen) return null;
  return <OpenTrash onClose={onClose} />;
}

function OpenTrash({ onClose }: { onClose: () => void }) {
  const { t, plural, resolvedLang } = useI18n();
  const [items, setItems] = useState<Item[]>([]);
  const [loading, setLoading] = useState(true);
  const [filter, setFilter] = useState("");
  const [selected, setSelected] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    commands
      .trashList()
      .then((list) => live && setItems(list))
      .catch((error) => console.error("Failed to load trash list:", error))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, []);

  const shown = useMemo(() => filterTrash(items, filter), [items, filter]);
  const drop = (id: string) => setItems((list) => list.filter((i) => i.id !== id));

  const restore = async (item: Item) => {
    const name = trashDisplayName(item.name);
    try {
      const rel = await commands.trashRestore(item.id);
      addToast({ title: t("trashDialog.restored", { name }), description: t("trashDialog.restoredDesc", { path: rel }), variant: "success" });
      await refreshTree();
      if (!item.isDir && rel.toLowerCase().endsWith(".md")) void openNote(rel);
      drop(item.id);
      refreshed();
    } catch (error) {
      addToast({ title: t("trashDialog.restoreFailed", { name }), description: message(error), variant: "danger" });
    }
  };

  const deleteOne = (item: Item) => {
    const name = trashDisplayName(item.name);
    useInterfaceStore.getState().setConfirm({
      title: t("trashDialog.confirmDeleteTitle", { name }),
      body: t("trashDialog.confirmDeleteBody"),
      confirmLabel: t("trashDialog.deletePermanently"),
      destructive: true,
      onConfirm: async () => {
        try {
          await commands.trashDeletePermanently(item.id);
          drop(item.id);
          refreshed();
          addToast({ title: t("trashDialog.deleted", { name }) });
        } catch (error) {
          addToast({ title: t("trashDialog.deleteFailed", { name }), description: message(error), variant: "danger" });
        }
      },
    });
  };

  const deleteAll = () => {
    useInterfaceStore.getState().setConfirm({
      title: t("trashDialog.confirmAllTitle"),
      body: plural("trashDialog.confirmAllBody", items.length),
      confirmLabel: t("trashDialog.deleteAll"),
      destructive: true,
      onConfirm: async () => {
        try {
          await commands.trashEmpty();
          setItems([]);
          refreshed();
          addToast({ title: t("trashDialog.emptied") });
        } catch (error) {
          addToast({ title: t("trashDialog.emptyFailed"), description: message(error), variant: "danger" });
        }
      },
    });
  };

  let list;
  if (loading) list = <p className="qm-trash-quiet">{t("trashDialog.loading")}</p>;
  else if (shown.length === 0) list = <p className="qm-trash-quiet">{t(filter.trim() ? "trashDialog.noMatch" : "trashDialog.empty")}</p>;
  else
    list = shown.map((item) => (
      <div key={item.id} className={`qm-trash-row${selected === item.id ? " is-selected" : ""}`} data-trash-id={item.id} onClick={() => setSelected(item.id)}>
        {item.isDir ? <IconFolder size={16} /> : <IconFileText size={16} />}
        <div className="qm-trash-row-main">
          <div className="qm-trash-name">{trashDisplayName(item.name)}</div>
          <div className="qm-trash-meta">{[item.originalRel, formatSavedAt(item.deletedAt), formatTrashSize(item.size, resolvedLang)].join(" · ")}</div>
        </div>
        <Button
          size="sm"
          onClick={(e) => {
            e.stopPropagation();
            void restore(item);
          }}
        >
          {t("trashDialog.restore")}
        </Button>
        <IconButton
          size="sm"
          title={t("trashDialog.deletePermanently")}
          aria-label={t("trashDialog.deletePermanently")}
          onClick={(e) => {
            e.stopPropagation();
            deleteOne(item);
          }}
        >
          <IconTrash size={14} />
        </IconButton>
      </div>
    ));

  return (
    <Modal isOpen onClose={onClose} title={t("trashDialog.title")} maxWidth={680}>
      <div className="qm-trash">
        <p className="qm-trash-notice">{t("trashDialog.notice")}</p>
        <div className="qm-trash-bar">
          <label className="qm-trash-filter">
            <IconSearch size={14} />
            <input value={filter} placeholder={t("trashDialog.search")} aria-label={t("trashDialog.search")} onChange={(e) => setFilter(e.target.value)} />
          </label>
          {items.length > 0 && (
            <Button variant="danger" size="sm" icon={<IconTrash size={14} />} onClick={deleteAll}>
              {t("trashDialog.deleteAll")}
            </Button>
          )}
        </div>
        <div className="qm-trash-list">{list}</div>
        <div className="qm-trash-footer">
          <span>{plural("trashDialog.count", items.length)}</span>
          <Button variant="ghost" size="sm" onClick={onClose}>
            {t("trashDialog.close")}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
