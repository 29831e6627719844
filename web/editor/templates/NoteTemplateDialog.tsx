import { useEffect, useMemo, useRef, useState } from "react";
import { editorHost } from "../host";
import { templateCategories, type Template } from "./builtIns";
import { templateText as t } from "./strings";
import { applyTemplatePlaceholders, deleteTemplate, listTemplates, resetTemplates, saveTemplates } from "./templates";
import "./templates.css";

export type TemplateMode = "create_new" | "insert_current";

export interface NoteTemplateDialogProps {
  isOpen: boolean;
  onClose(): void;
  targetMode?: TemplateMode;
}

interface TemplateForm {
  id: string | null;
  name: string;
  icon: string;
  category: string;
  description: string;
  content: string;
}

const kDefaultIcon = "📝";
const kStarterContent =
  "---\nicon: 📝\n---\n\n# {{title}}\n\n**Date:** {{date}} | **Time:** {{time}}\n\n## Section 1\n- \n\n## Tasks\n- [ ] \n";
const categoryLabels: Record<string, string> = {
  work: "Work",
  study: "Study",
  planning: "Planning",
  personal: "Personal",
  reflection: "Reflection",
};

const noteTitle = (rel: string) => (rel.split("/").pop() ?? rel).replace(/\.md$/i, "");
const pad = (n: number) => String(n).padStart(2, "0");
const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};
const errorMessage = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** Browses, edits and applies note templates: a new note from one, or one inserted at the caret. */
export function NoteTemplateDialog({ isOpen, onClose, targetMode = "create_new" }: NoteTemplateDialogProps) {
  const [list, setList] = useState<Template[]>([]);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [category, setCategory] = useState("all");
  const [query, setQuery] = useState("");
  const [form, setForm] = useState<TemplateForm | null>(null);
  const [working, setWorking] = useState(false);
  const asking = useRef(false);
  const iconRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!isOpen) return;
    const next = listTemplates();
    setList(next);
    setSelectedId((id) => (id !== null && next.some((x) => x.id === id) ? id : (next[0]?.id ?? null)));
    setForm(null);
    setQuery("");
  }, [isOpen]);

  useEffect(() => {
    if (!isOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || asking.current || working || event.defaultPrevented) return;
      event.preventDefault();
      if (form) setForm(null);
      else onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [isOpen, form, working, onClose]);

  const counts = useMemo(() => {
    const byCategory = new Map<string, number>();
    for (const x of list) byCategory.set(x.category, (byCategory.get(x.category) ?? 0) + 1);
    return byCategory;
  }, [list]);
  const needle = query.trim().toLowerCase();
  const shown = list.filter(
    (x) =>
      (category === "all" || x.category === category) &&
      (!needle || x.name.toLowerCase().includes(needle) || x.description.toLowerCase().includes(needle)),
  );
  const selected = list.find((x) => x.id === selectedId) ?? null;

  if (!isOpen) return null;
  const host = editorHost();

  const ask = async (title: string, body: string, confirmLabel: string, destructive: boolean) => {
    asking.current = true;
    try {
      return await host.confirm({ title, body, confirmLabel, destructive });
    } finally {
      asking.current = false;
    }
  };

  const apply = async () => {
    if (!selected) return;
    setWorking(true);
    try {
      const activeRel = host.activeNoteRel();
      if (targetMode === "insert_current") {
        const text = applyTemplatePlaceholders(selected.content, activeRel ? noteTitle(activeRel) : "Note");
        window.dispatchEvent(new CustomEvent("qm-insert-text", { detail: { text } }));
        host.toast("success", t("applied", { name: selected.name }));
        onClose();
        return;
      }
      const activeText = activeRel ? host.activeNoteText() : null;
      if (activeRel && activeText !== null && activeText.trim() === "") {
        await saveOrFail(applyTemplatePlaceholders(selected.content, noteTitle(activeRel) || selected.name));
        host.toast("success", t("appliedToCurrent", { name: selected.name }));
        onClose();
        return;
      }
      // Template names may hold characters a file name cannot (such as ":").
      const rel = await host.createNote("", host.sanitizeNoteName(`${selected.name} - ${today()}`));
      if (host.activeNoteRel() === rel) {
        await saveOrFail(applyTemplatePlaceholders(selected.content, selected.name));
        host.toast("success", t("createdFrom", { name: selected.name }));
      }
      onClose();
    } catch (error) {
      host.toast("danger", t("applyFailed"), errorMessage(error));
    } finally {
      setWorking(false);
    }
  };

  const saveOrFail = async (text: string) => {
    if (!(await host.saveActiveNoteText(text))) throw new Error(t("notSaved"));
  };

  const saveForm = () => {
    if (!form) return;
    const name = form.name.trim();
    if (!name) {
      host.toast("warning", t("nameRequired"));
      return;
    }
    const icon = form.icon.trim() || kDefaultIcon;
    let next: Template[];
    if (form.id === null) {
      const created: Template = {
        id: `custom-${Date.now()}`,
        name,
        icon,
        category: form.category,
        description: form.description.trim() || t("customDescription"),
        content: form.content,
      };
      next = [...list, created];
      setSelectedId(created.id);
      host.toast("success", t("created", { name }));
    } else {
      next = list.map((x) =>
        x.id === form.id ? { ...x, name, icon, category: form.category, description: form.description.trim(), content: form.content } : x,
      );
      host.toast("success", t("updated", { name }));
    }
    saveTemplates(next);
    setList(next);
    setForm(null);
  };

  const remove = async (template: Template) => {
    if (!(await ask(t("deleteTitle", { name: template.name }), t("deleteBody"), t("deleteConfirm"), true))) return;
    const next = list.filter((x) => x.id !== template.id);
    setList(next);
    deleteTemplate(template.id);
    if (selectedId === template.id) setSelectedId(next[0]?.id ?? null);
    host.toast("success", t("deleted", { name: template.name }));
  };

  const reset = async () => {
    if (!(await ask(t("resetTitle"), t("resetBody"), t("resetConfirm"), false))) return;
    const next = resetTemplates();
    setList(next);
    setSelectedId(next[0]?.id ?? null);
    host.toast("success", t("restored"));
  };

  const pickIcon = async () => {
    if (!form) return;
    asking.current = true;
    try {
      const picked = await host.pickEmoji(t("iconPickerTitle"), iconRef.current, form.icon.trim() || null);
      if (picked !== undefined) setForm((f) => f && { ...f, icon: picked ?? kDefaultIcon });
    } finally {
      asking.current = false;
    }
  };

  const title = form ? (form.id === null ? t("newTemplateTitle") : t("editTemplateTitle")) : t("templates");
  return (
    <div className="qm-scrim" onClick={(e) => e.target === e.currentTarget && !working && onClose()}>
      <div className="qm-dialog qm-templates" role="dialog" aria-modal="true" aria-label={title}>
        <header className="qm-templates__head">
          <h2>{title}</h2>
          {!form && (
            <button
              type="button"
              className="qm-btn"
              onClick={() => setForm({ id: null, name: "", icon: kDefaultIcon, category: "work", description: "", content: kStarterContent })}
            >
              + {t("newTemplate")}
            </button>
          )}
        </header>
        {form ? (
          <form
            className="qm-templates__form"
            onSubmit={(e) => {
              e.preventDefault();
              saveForm();
            }}
          >
            <div className="qm-templates__row">
              <button
                ref={iconRef}
                type="button"
                className="qm-templates__icon"
                aria-label={t("selectIcon")}
                title={t("selectIcon")}
                onClick={() => void pickIcon()}
              >
                {form.icon}
              </button>
              <label>
                {t("name")}
                <input value={form.name} placeholder={t("namePlaceholder")} onChange={(e) => setForm({ ...form, name: e.target.value })} autoFocus />
              </label>
              <label>
                {t("category")}
                <select value={form.category} onChange={(e) => setForm({ ...form, category: e.target.value })}>
                  {templateCategories.map((c) => (
                    <option key={c} value={c}>
                      {t(c)}
                    </option>
                  ))}
                </select>
              </label>
            </div>
            <label>
              {t("description")}
              <input
                value={form.description}
                placeholder={t("descriptionPlaceholder")}
                onChange={(e) => setForm({ ...form, description: e.target.value })}
              />
            </label>
            <label>
              {t("content")}
              <textarea
                className="qm-templates__content"
                rows={11}
                spellCheck={false}
                value={form.content}
                onChange={(e) => setForm({ ...form, content: e.target.value })}
              />
            </label>
            <p className="qm-templates__hint">{t("variables")}</p>
            <div className="qm-dialog__buttons">
              <button type="button" className="qm-btn" onClick={() => setForm(null)}>
                {t("cancel")}
              </button>
              <button type="submit" className="qm-btn qm-btn--ink">
                {form.id === null ? t("create") : t("saveChanges")}
              </button>
            </div>
          </form>
        ) : (
          <>
            <div className="qm-templates__filters">
              {["all", ...templateCategories]
                .filter((c) => c === "all" || (counts.get(c) ?? 0) > 0)
                .map((c) => (
                  <button key={c} type="button" className="qm-templates__chip" aria-pressed={category === c} onClick={() => setCategory(c)}>
                    {c === "all" ? t("all") : categoryLabels[c]} <span>{c === "all" ? list.length : counts.get(c)}</span>
                  </button>
                ))}
              <button type="button" className="qm-btn qm-templates__reset" title={t("resetDefaultsTip")} onClick={() => void reset()}>
                {t("resetDefaults")}
              </button>
            </div>
            <input
              className="qm-templates__search"
              placeholder={t("search")}
              aria-label={t("search")}
              value={query}
              onChange={(e) => setQuery(e.target.value)}
            />
            <div className="qm-templates__body">
              <ul className="qm-templates__cards" aria-label={t("templates")}>
                {shown.length === 0 && <li className="qm-templates__empty">{needle ? t("nothingMatches", { query: query.trim() }) : t("emptyCategory")}</li>}
                {shown.map((x) => (
                  <li key={x.id} className="qm-templates__card" aria-selected={x.id === selectedId} onClick={() => setSelectedId(x.id)}>
                    <span className="qm-templates__card-icon">{x.icon}</span>
                    <span className="qm-templates__card-text">
                      <strong>{x.name}</strong>
                      <small>{x.description}</small>
                    </span>
                    {x.id === selectedId && <span className="qm-templates__mark" aria-label={t("selected")}>✓</span>}
                    <button
                      type="button"
                      aria-label={t("edit")}
                      title={t("edit")}
                      onClick={(e) => {
                        e.stopPropagation();
                        setForm({ id: x.id, name: x.name, icon: x.icon, category: x.category, description: x.description, content: x.content });
                      }}
                    >
                      ✎
                    </button>
                    {list.length > 1 && (
                      <button
                        type="button"
                        aria-label={t("delete")}
                        title={t("delete")}
                        onClick={(e) => {
                          e.stopPropagation();
                          void remove(x);
                        }}
                      >
                        🗑
                      </button>
                    )}
                  </li>
                ))}
              </ul>
              <section className="qm-templates__preview" aria-label={t("preview")}>
                <h3>
                  {t("preview")}
                  {selected ? ` · ${selected.name}` : ""}
                </h3>
                {selected && <pre>{applyTemplatePlaceholders(selected.content, t("sampleTitle"))}</pre>}
              </section>
            </div>
            <footer className="qm-templates__foot">
              <span>{selected ? `${selected.icon} ${selected.name}` : ""}</span>
              <button type="button" className="qm-btn" onClick={onClose}>
                {t("cancel")}
              </button>
              <button type="button" className="qm-btn qm-btn--ink" disabled={!selected || working} onClick={() => void apply()}>
                {targetMode === "insert_current" ? t("insertIntoNote") : t("useTemplate")}
              </button>
            </footer>
          </>
        )}
      </div>
    </div>
  );
}

/** Mounted once by the application: opens the dialog on the window event `qm-open-template-modal`. */
export function TemplateDialogRoot() {
  const [mode, setMode] = useState<TemplateMode | null>(null);
  useEffect(() => {
    const onOpen = (event: Event) => {
      const asked = (event as CustomEvent<{ mode?: string } | undefined>).detail?.mode;
      setMode(asked === "insert_current" ? "insert_current" : "create_new");
    };
    window.addEventListener("qm-open-template-modal", onOpen);
    return () => window.removeEventListener("qm-open-template-modal", onOpen);
  }, []);
  return <NoteTemplateDialog isOpen={mode !== null} onClose={() => setMode(null)} targetMode={mode ?? "create_new"} />;
}
