import { IconCheck } from "@tabler/icons-react";

/** A task's tick box: a button in the checkbox role, named by what pressing it does. */
export function TaskCheckbox({ checked, name, className, onToggle }: { checked: boolean; name: string; className: string; onToggle: () => void }) {
  return (
    <button type="button" role="checkbox" className={className} aria-checked={checked} aria-label={name} onClick={onToggle}>
      {checked && <IconCheck size={12} />}
    </button>
  );
}
