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
}).configure({ nested: true, HTMLAttributes: { "data-type": "taskItem", class: "qm-task-item" } });
