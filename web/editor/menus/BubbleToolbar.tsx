import {
  IconBold,
  IconCode,
  IconH1,
  IconH2,
  IconHighlight,
  IconItalic,
  IconLink,
  IconList,
  IconListCheck,
  IconListNumbers,
  IconQuote,
  IconSourceCode,
  IconStrikethrough,
  type Icon,
} from "@tabler/icons-react";
import { isTextSelection } from "@tiptap/core";
import { BubbleMenu, useEditorState, type BubbleMenuProps, type Editor } from "@tiptap/react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import "tippy.js/animations/shift-away.css";
import { editorHost } from "../host";
import { normalizeLinkUrl } from "./linkUrl";
import { menuText } from "./strings";

// The formatting bar over a text selection (wide layout only).

type TextKey = Parameters<typeof menuText>[0];

interface FormatButton {
  id: string;
  label: TextKey;
  icon: Icon;
  isActive: (editor: Editor) => boolean;
  run: (editor: Editor) => void;
}

const markButtons: FormatButton[] = [
  { id: "bold", label: "bold", icon: IconBold, isActive: (e) => e.isActive("bold"), run: (e) => e.chain().focus().toggleBold().run() },
  { id: "italic", label: "italic", icon: IconItalic, isActive: (e) => e.isActive("italic"), run: (e) => e.chain().focus().toggleItalic().run() },
  { id: "strike", label: "strike", icon: IconStrikethrough, isActive: (e) => e.isActive("strike"), run: (e) => e.chain().focus().toggleStrike().run() },
  { id: "code", label: "code", icon: IconCode, isActive: (e) => e.isActive("code"), run: (e) => e.chain().focus().toggleCode().run() },
];

const blockButtons: FormatButton[] = [
  { id: "h1", label: "heading1", icon: IconH1, isActive: (e) => e.isActive("heading", { level: 1 }), run: (e) => e.chain().focus().toggleHeading({ level: 1 }).run() },
  { id: "h2", label: "heading2", icon: IconH2, isActive: (e) => e.isActive("heading", { level: 2 }), run: (e) => e.chain().focus().toggleHeading({ level: 2 }).run() },
  { id: "task", label: "taskList", icon: IconListCheck, isActive: (e) => e.isActive("taskList"), run: (e) => e.chain().focus().toggleTaskList().run() },
  { id: "bullet", label: "bulletList", icon: IconList, isActive: (e) => e.isActive("bulletList"), run: (e) => e.chain().focus().toggleBulletList().run() },
  { id: "ordered", label: "orderedList", icon: IconListNumbers, isActive: (e) => e.isActive("orderedList"), run: (e) => e.chain().focus().toggleOrderedList().run() },
  { id: "quote", label: "quote", icon: IconQuote, isActive: (e) => e.isActive("blockquote"), run: (e) => e.chain().focus().toggleBlockquote().run() },
  { id: "codeBlock", label: "codeBlock", icon: IconSourceCode, isActive: (e) => e.isActive("codeBlock"), run: (e) => e.chain().focus().toggleCodeBlock().run() },
];

export const kHighlightColors = ["yellow", "green", "pink", "blue"] as const;

/** Sets the link from the field's text; answers whether link mode may end. */
export function applyLinkField(editor: Editor, text: string): boolean {
  if (!text.trim()) {
    editor.chain().focus().extendMarkRange("link").unsetLink().run();
    return true;
  }
  const href = normalizeLinkUrl(text);
  if (!href) {
    editorHost().toast("warning", menuText("invalidUrl"), menuText("invalidUrlDesc"));
    return false;
  }
  editor.chain().focus().extendMarkRange("link").setLink({ href }).run();
  return true;
}

export function BubbleToolbar({ editor }: { editor: Editor }) {
  const [linkMode, setLinkMode] = useState(false);
  const [colorsOpen, setColorsOpen] = useState(false);
  const [linkText, setLinkText] = useState("");
  const leaveLinkMode = useRef(() => setLinkMode(false));

  const formats = useEditorState({
    editor,
    selector: ({ editor: e }) => ({
      empty: e.state.selection.empty,
      link: e.isActive("link"),
      highlighted: e.isActive("highlight"),
      active: [...markButtons, ...blockButtons].filter((b) => b.isActive(e)).map((b) => b.id).join(" "),
    }),
  });

  useEffect(() => {
    if (!formats.empty) return;
    setLinkMode(false);
    setColorsOpen(false);
  }, [formats.empty]);

  const openLinkMode = () => {
    setLinkText(String(editor.getAttributes("link").href ?? ""));
    setColorsOpen(false);
    setLinkMode(true);
  };

  const onLinkKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      if (applyLinkField(editor, linkText)) setLinkMode(false);
    } else if (event.key === "Escape") {
      event.preventDefault();
      setLinkMode(false);
      editor.commands.focus();
    }
  };

  const button = (b: FormatButton) => {
    const ButtonIcon = b.icon;
    const on = formats.active.split(" ").includes(b.id);
    return (
      <button
        key={b.id}
        type="button"
        className="qm-bubble-btn"
        data-active={on ? "true" : undefined}
        aria-pressed={on}
        title={menuText(b.label)}
        aria-label={menuText(b.label)}
        onClick={() => b.run(editor)}
      >
        <ButtonIcon size={16} stroke={1.8} />
      </button>
    );
  };

  // The menu library moves its element out to the floating layer; the wrapper is what React
  // removes when the toolbar goes away (source view, narrow window), so it never looks for that
  // element where it put it.
  return (
    <div className="qm-bubble-anchor">
      <BubbleMenu
        editor={editor}
        className="qm-bubble-menu"
        shouldShow={showForSelection}
        tippyOptions={{
          duration: [100, 80],
          placement: "top",
          animation: "shift-away",
          onHidden: () => leaveLinkMode.current(),
        }}
      >
        {linkMode ? (
          <div className="qm-bubble-link">
            <input
              className="qm-bubble-link-input"
              type="text"
              autoFocus
              value={linkText}
              placeholder={menuText("linkPlaceholder")}
              aria-label={menuText("link")}
              onChange={(event) => setLinkText(event.target.value)}
              onKeyDown={onLinkKey}
            />
            <button type="button" className="qm-bubble-apply" onClick={() => applyLinkField(editor, linkText) && setLinkMode(false)}>
              {menuText("apply")}
            </button>
          </div>
        ) : (
          <div className="qm-bubble-row" role="toolbar" aria-label={menuText("formatting")}>
            {markButtons.map(button)}
            <button
              type="button"
              className="qm-bubble-btn"
              data-active={formats.link ? "true" : undefined}
              aria-pressed={formats.link}
              title={menuText("link")}
              aria-label={menuText("link")}
              onClick={openLinkMode}
            >
              <IconLink size={16} stroke={1.8} />
            </button>
            <button
              type="button"
              className="qm-bubble-btn"
              data-active={colorsOpen ? "true" : undefined}
              aria-pressed={colorsOpen}
              aria-expanded={colorsOpen}
              title={menuText("highlight")}
              aria-label={menuText("highlight")}
              onClick={() => setColorsOpen((open) => !open)}
            >
              <IconHighlight size={16} stroke={1.8} />
            </button>
            <span className="qm-bubble-sep" aria-hidden="true" />
            {blockButtons.map(button)}
          </div>
        )}
        {colorsOpen && !linkMode && (
          <div className="qm-bubble-colors">
            {kHighlightColors.map((color) => {
              const name = menuText(`color.${color}`);
              return (
                <button
                  key={color}
                  type="button"
                  className="qm-bubble-swatch"
                  data-color={color}
                  title={menuText("highlightColor", { color: name })}
                  aria-label={menuText("highlightColor", { color: name })}
                  onClick={() => {
                    editor.chain().focus().toggleMark("highlight", { color }).run();
                    setColorsOpen(false);
                  }}
                />
              );
            })}
            {formats.highlighted && (
              <button
                type="button"
                className="qm-bubble-swatch qm-bubble-unhighlight"
                title={menuText("removeHighlight")}
                aria-label={menuText("removeHighlight")}
                onClick={() => editor.chain().focus().unsetMark("highlight").run()}
              >
                ✕
              </button>
            )}
          </div>
        )}
      </BubbleMenu>
    </div>
  );
}

// The menu library's own rule, except that an update it delayed until after the editor was
// destroyed shows nothing (and touches no document that may be gone with it).
const showForSelection: NonNullable<BubbleMenuProps["shouldShow"]> = ({ editor, element, view, state, from, to }) => {
  if (editor.isDestroyed || !editor.isEditable) return false;
  const { doc, selection } = state;
  if (selection.empty) return false;
  if (!doc.textBetween(from, to).length && isTextSelection(selection)) return false;
  return view.hasFocus() || element.contains(element.ownerDocument.activeElement);
};
