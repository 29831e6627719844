import { createElement } from "react";
import { useShallow } from "zustand/react/shallow";
import { PageBackground } from "../../editor/header/PageBackground";
import { PageStylePicker } from "../../editor/header/PageStylePicker";
import { notePageStyle } from "../../editor/header/pageStyle";
import { canvasNoteText } from "../../editor/ink/inkGeometry";
import { installInkHost, type InkSettings, type PageStylePickerProps } from "../../editor/ink/inkHost";
import { registerHandwritingPageText } from "../actions/entries";
import { editNote } from "../actions/saving";
import { isAndroid, isMobileShell } from "../stores/platformInfo";
import { useConfigStore } from "../stores/configStore";
import { addToast, useInterfaceStore } from "../stores/interfaceStore";

// Connects the drawing views to the stores: shared colours and page settings from the
// configuration, the finger switch from the interface store, edits through the save path, and
// the note header's page style picker and page background for the handwriting page.

// The drawing page hands over the style as plain text; anything unknown shows as plain.
function InkPageStylePicker({ current, onSelect, onClose, trigger }: PageStylePickerProps) {
  return createElement(PageStylePicker, { current: notePageStyle(current, "plain"), onSelect, onClose, trigger });
}

const renderPageBackground = (style: string, fontSize: number) =>
  createElement(PageBackground, { pageStyle: notePageStyle(style, "plain"), fontSize });

function useInkSettings(): InkSettings {
  const editor = useConfigStore(
    useShallow((s) => ({ inkColors: s.config.editor.inkColors, fontSize: s.config.editor.fontSize, pageStyle: s.config.editor.pageStyle })),
  );
  const drawWithFinger = useInterfaceStore((s) => s.drawWithFinger);
  return { ...editor, fontSize: editor.fontSize || 17, drawWithFinger };
}

let installed = false;

export function installInk(): void {
  if (installed) return;
  installed = true;
  registerHandwritingPageText(canvasNoteText);
  installInkHost({
    useSettings: useInkSettings,
    setInkColors: (inkColors) => useConfigStore.getState().setEditor({ inkColors }),
    setDrawWithFinger: (on) => useInterfaceStore.getState().setDrawWithFinger(on),
    isMobile: isMobileShell,
    isAndroid,
    editNote,
    toast: (variant, title, description) => void addToast({ title, description, variant }),
    PageStylePicker: InkPageStylePicker,
    renderPageBackground,
  });
}
