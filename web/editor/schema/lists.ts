import BulletList from "@tiptap/extension-bullet-list";
import TaskItemBase from "@tiptap/extension-task-item";
import TaskListBase from "@tiptap/extension-task-list";
import { mergeAttributes } from "@tiptap/core";
import { t } from "../strings";

const bulletAttr = {
  bullet: {
    default: "-",
    parseHTML: (el: HTMLElement) => el.getAttribute("data-bullet") ?? "-",
    renderHTML: (attrs: { bullet?: string }) => (attrs.bullet ? { "data-bullet": attrs.bullet } : {}),
  },
};

export const BulletListWithBullet = BulletList.extend({
  addAttributes() {
    return { ...this.parent?.(), ...bulletAttr };
  },
});

export const TaskList = TaskListBase.extend({
  addAttributes() {
    return {
      ...this.parent?.(),
      ...bulletAttr,
      ordered: {
        default: false,
        parseHTML: (el: HTMLElement) => el.getAttribute("data-ordered") === "true",
        renderHTML: (attrs: { ordered?: boolean }) => (attrs.ordered ? { "data-ordered": "true" } : {}),
      },
      start: {
        default: 1,
        parseHTML: (el: HTMLElement) => {
          // A list may start at 0 ("0. [ ] a"); only a missing or unreadable number gives 1.
          const text = el.getAttribute("data-start") ?? "";
          return /^\d+$/.test(text) ? Number(text) : 1;
        },
        renderHTML: (attrs: { start?: number }) => (typeof attrs.start === "number" && attrs.start !== 1 ? { "data-start": String(attrs.start) } : {}),
      },
      delim: {
        default: ".",
        parseHTML: (el: HTMLElement) => el.getAttribute("data-delim") ?? ".",
        renderHTML: (attrs: { delim?: string }) => (attrs.delim ? { "data-delim": attrs.delim } : {}),
      },
    };
  },
}).configure({ HTMLAttributes: { "data-type": "taskList", class: "qm-task-list" } });

export const TaskItem = TaskItemBase.extend({
  renderHTML({ node, HTMLAttributes }) {
    const label = node.textContent.trim() || t("taskCheckbox");
    return [
      "li",
      mergeAttributes(this.options.HTMLAttributes, HTMLAttributes, { "data-type": this.name }),
      ["label", ["input", { type: "checkbox", checked: node.attrs.checked ? "checked" : null, "aria-label": label }], ["span"]],
      ["div", 0],
    ];
  },
  // The library's view wraps the box in a label beside a span no style shows: two elements an item
  // that a long note's tasks make by the thousand. The box stands alone here, placed by its rule.
  addNodeView() {
    return ({ node: initial, HTMLAttributes, getPos, editor }) => {
      let node = initial;
      const item = document.createElement("li");
      const box = document.createElement("input");
      const content = document.createElement("div");
      for (const [name, value] of Object.entries({ ...this.options.HTMLAttributes, ...HTMLAttributes })) item.setAttribute(name, String(value));
      box.type = "checkbox";
      box.contentEditable = "false";
      const draw = () => {
        item.dataset.checked = String(node.attrs.checked);
        box.checked = Boolean(node.attrs.checked);
        // The library view's name for the box, which the page has always had.
        box.setAttribute("aria-label", `Task item checkbox for ${node.textContent || "empty task item"}`);
      };
      draw();
      box.addEventListener("mousedown", (event) => event.preventDefault());
      box.addEventListener("change", () => {
        if (!editor.isEditable) {
          box.checked = !box.checked;
          return;
        }
        const checked = box.checked;
        editor
          .chain()
          .focus(undefined, { scrollIntoView: false })
          .command(({ tr }) => {
            const pos = typeof getPos === "function" ? getPos() : undefined;
            if (typeof pos !== "number") return false;
            tr.setNodeMarkup(pos, undefined, { ...tr.doc.nodeAt(pos)?.attrs, checked });
            return true;
          })
          .run();
      });
      item.append(box, content);
      return {
        dom: item,
        contentDOM: content,
        update: (next) => {
          if (next.type !== node.type) return false;
          node = next;
          draw();
          return true;
        },
        ignoreMutation: (m) => m.target === box,
      };
    };
  },
}).configure({ nested: true, HTMLAttributes: { "data-type": "taskItem", class: "qm-task-item" } });
