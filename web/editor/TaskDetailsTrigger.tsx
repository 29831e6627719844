import type { Editor } from "@tiptap/react";
import { IconCalendarEvent } from "@tabler/icons-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { editorHost } from "./host";
import { t } from "./strings";
import { applyTaskRequest, currentTaskItem, relocateTaskItem, type LiveTaskItem } from "./taskDetails";
import { taskMetaFromText, type TaskEditRequest } from "./taskLines";

// The floating button beside the task item under the caret, and the date and tags editor it
// opens; the request comes back as edits of the task line's own text.

interface Place {
  top: number;
  left: number;
}

function placeOf(editor: Editor): Place | null {
  const item = currentTaskItem(editor.state);
  if (!item) return null;
  const dom = editor.view.nodeDOM(item.itemPos);
  if (!(dom instanceof HTMLElement)) return null;
  const box = dom.getBoundingClientRect();
  const bounds = editor.view.dom.getBoundingClientRect();
  return { top: box.top + 2, left: Math.min(box.right, bounds.right) + 4 };
}

/** `windowEvents`: this editor answers the window's format commands (the split pane's does not). */
export function TaskDetailsTrigger({ editor, narrow, windowEvents }: { editor: Editor; narrow: boolean; windowEvents: boolean }) {
  const [place, setPlace] = useState<Place | null>(null);
  const [open, setOpen] = useState<LiveTaskItem | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const openRef = useRef(open);
  openRef.current = open;

  useEffect(() => {
    const update = () => {
      if (editor.isDestroyed) return;
      setPlace(!narrow && (editor.isFocused || openRef.current) ? placeOf(editor) : null);
    };
    const events = ["selectionUpdate", "transaction", "focus", "blur"] as const;
    events.forEach((e) => editor.on(e, update));
    window.addEventListener("scroll", update, true);
    window.addEventListener("resize", update);
    update();
    return () => {
      events.forEach((e) => editor.off(e, update));
      window.removeEventListener("scroll", update, true);
      window.removeEventListener("resize", update);
    };
  }, [editor, narrow]);

  const show = useCallback(() => {
    if (editor.isDestroyed) return;
    const item = currentTaskItem(editor.state);
    if (item) setOpen(item);
  }, [editor]);

  useEffect(() => {
    if (!windowEvents) return;
    const onFormat = (e: Event) => (e as CustomEvent<{ command?: string }>).detail?.command === "taskdate" && show();
    window.addEventListener("qm-format", onFormat);
    return () => window.removeEventListener("qm-format", onFormat);
  }, [show, windowEvents]);

  const apply = useCallback(
    async (request: TaskEditRequest) => {
      const remembered = openRef.current;
      if (!remembered || editor.isDestroyed) return false;
      const item = relocateTaskItem(editor.state.doc, remembered);
      if (!item) {
        editorHost().toast("warning", t("taskChanged"));
        return false;
      }
      const tr = applyTaskRequest(editor.state, item, request);
      if (tr) editor.view.dispatch(tr);
      return true;
    },
    [editor],
  );

  const close = useCallback(() => {
    setOpen(null);
    if (!editor.isDestroyed) editor.commands.focus();
  }, [editor]);

  const meta = open ? taskMetaFromText(open.text) : null;
  return (
    <>
      {place && (
        <button
          ref={button}
          type="button"
          className="qm-taskmeta-trigger qm-taskmeta-float"
          style={{ position: "fixed", top: place.top, left: place.left }}
          title={t("setTaskDetails")}
          aria-label={t("setTaskDetails")}
          aria-haspopup="dialog"
          aria-expanded={open !== null}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => (open ? close() : show())}
        >
          <IconCalendarEvent size={14} />
        </button>
      )}
      {open &&
        meta &&
        editorHost().taskMetaEditor({
          anchor: button.current,
          task: { id: "live-task", dueDate: meta.date, dueTime: meta.time, tags: meta.tags },
          apply,
          onClose: close,
        })}
    </>
  );
}
