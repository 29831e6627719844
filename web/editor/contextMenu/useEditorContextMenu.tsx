import type { Editor } from "@tiptap/core";
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { createContextMenuController, readNativePayload, type MenuPosition, type NativeMenuPayload } from "./controller";
import { EditorContextMenu } from "./EditorContextMenu";
import { editorHost } from "../host";
import { isEditableTarget, isSpecialTarget, wantsCustomMenu } from "./menuModel";

// Wires the editor's context menu into the note pane: the pane's context-menu and click
// handlers, the core's `native-context-menu` event, and the menu element itself.

const narrowLayout = () => {
  const info = editorHost().platform();
  return info.isMobile || info.os === "android" || (typeof window.matchMedia === "function" && window.matchMedia("(max-width: 768px)").matches);
};

function selectionInSpecial(editor: Editor): boolean {
  if (editor.isActive("link") || editor.isActive("table") || editor.isActive("taskItem")) return true;
  const { node } = editor.view.domAtPos(editor.state.selection.from);
  const el = node instanceof Element ? node : node.parentElement;
  return isSpecialTarget(el);
}

export function useEditorContextMenu(options: { editor: Editor | null; rawMode: boolean; noteMarkdown(): string }) {
  const { editor } = options;
  const [open, setOpen] = useState<{ position: MenuPosition; native: NativeMenuPayload | null; serial: number } | null>(null);
  const optionsRef = useRef(options);
  optionsRef.current = options;

  const controller = useMemo(
    () =>
      createContextMenuController({
        open: (position, native) => {
          window.dispatchEvent(new CustomEvent("qm-close-context-menus"));
          setOpen((prev) => ({ position, native, serial: (prev?.serial ?? 0) + 1 }));
        },
        ack: (requestId) => editorHost().contextMenuAck(requestId),
      }),
    [],
  );

  useEffect(() => {
    let stop: (() => void) | null = null;
    let ended = false;
    editorHost()
      .listenNativeContextMenu((payload) => {
        const native = readNativePayload(payload);
        if (native) controller.nativePayload(native);
      })
      .then((unlisten) => (ended ? unlisten() : (stop = unlisten)))
      .catch(() => undefined);
    return () => {
      ended = true;
      stop?.();
      controller.dispose();
    };
  }, [controller]);

  const close = useCallback(() => {
    controller.closed();
    setOpen(null);
  }, [controller]);

  const onContextMenu = useCallback(
    (event: ReactMouseEvent) => {
      const ed = optionsRef.current.editor;
      if (!ed || ed.isDestroyed) return;
      const pointerType = (event.nativeEvent as PointerEvent).pointerType ?? "mouse";
      const special = isSpecialTarget(event.target) || selectionInSpecial(ed);
      if (!wantsCustomMenu({ rawMode: optionsRef.current.rawMode, shiftKey: event.shiftKey, pointerType, narrow: narrowLayout(), inSpecialTarget: special })) return;
      const hit = ed.view.posAtCoords({ left: event.clientX, top: event.clientY });
      const { from, to } = ed.state.selection;
      if (hit && (hit.pos < from || hit.pos > to)) ed.chain().setTextSelection(hit.pos).run();
      ed.commands.focus();
      const position = { x: event.clientX, y: event.clientY };
      if (editorHost().bridgesSpellingMenu() && isEditableTarget(event.target)) {
        // The native request has to reach the core, which holds the web view's menu back.
        controller.request(position);
        return;
      }
      event.preventDefault();
      event.stopPropagation();
      controller.closed();
      window.dispatchEvent(new CustomEvent("qm-close-context-menus"));
      setOpen((prev) => ({ position, native: null, serial: (prev?.serial ?? 0) + 1 }));
    },
    [controller],
  );

  const menu: ReactNode =
    open && editor ? (
      <EditorContextMenu
        key={open.serial}
        editor={editor}
        position={open.position}
        initialNative={open.native}
        onClose={close}
        noteMarkdown={() => optionsRef.current.noteMarkdown()}
      />
    ) : null;

  return { onContextMenu, onClick: open ? close : undefined, menu };
}
