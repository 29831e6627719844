import { useRef, useState } from "react";
import { useI18n } from "../../app/i18n/useI18n";
import { Button } from "../../app/ui/Button";
import { Modal } from "../../app/ui/Modal";

/** Asks for a category name: renaming one, or making a new one. */
export function CategoryDialog(props: { title: string; initial: string; placeholder?: string; confirmLabel: string; onConfirm: (name: string) => Promise<void> | void; onClose: () => void }) {
  const { t } = useI18n();
  const [name, setName] = useState(props.initial);
  const field = useRef<HTMLInputElement>(null);
  const blank = name.trim() === "";
  const confirm = async () => {
    if (blank) return;
    props.onClose();
    await props.onConfirm(name.trim());
  };
  return (
    <Modal isOpen onClose={props.onClose} title={props.title} maxWidth={380} initialFocusRef={field} className="qm-category-dialog">
      <input
        ref={field}
        className="qm-input"
        value={name}
        placeholder={props.placeholder}
        aria-label={t("dashboard.categoryName")}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== "Enter") return;
          e.preventDefault();
          void confirm();
        }}
      />
      <div className="qm-category-dialog-actions">
        <Button size="sm" onClick={props.onClose}>
          {t("dashboard.cancel")}
        </Button>
        <Button size="sm" variant="primary" disabled={blank} onClick={() => void confirm()}>
          {props.confirmLabel}
        </Button>
      </div>
    </Modal>
  );
}
