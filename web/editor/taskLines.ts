export interface TaskEditRequest {
  dueDate?: string;
  dueTime?: string;
  clearDue?: boolean;
  addTags?: string[];
  removeTags?: string[];
}

export interface TextEdit {
  from: number;
  to: number;
  insert: string;
}

const kDueAt = /(^|\s)((?:@|due:)(\d{4}-\d{2}-\d{2})(?:T(\d{2}:\d{2}))?)(?=\s|$)/g;
const kDueEmoji = /(^|\s)(📅\s*(\d{4}-\d{2}-\d{2}))(?=\s|$)/gu;
const kTag = /(^|\s)(#([\p{L}\p{N}_-]+(?:\/[\p{L}\p{N}_-]+)*))(?=\s|$)/gu;

interface Found {
  start: number;
  end: number;
  value: string;
  time?: string;
}

function findAll(re: RegExp, text: string): Found[] {
  const out: Found[] = [];
  for (const m of text.matchAll(re)) {
    const start = (m.index ?? 0) + m[1].length;
    out.push({ start, end: start + m[2].length, value: m[3], time: m[4] });
  }
  return out;
}

export function taskMetaFromText(text: string): { date: string | null; time: string | null; tags: string[] } {
  const due = [...findAll(kDueAt, text), ...findAll(kDueEmoji, text)].sort((a, b) => a.start - b.start)[0];
  return { date: due?.value ?? null, time: due?.time ?? null, tags: findAll(kTag, text).map((t) => t.value) };
}

export function taskTextEdits(text: string, req: TaskEditRequest): TextEdit[] {
  const edits: TextEdit[] = [];
  const cut = (f: Found) => {
    const spaced = f.start > 0 && text[f.start - 1] === " ";
    edits.push({ from: spaced ? f.start - 1 : f.start, to: f.end, insert: "" });
  };
  if (req.clearDue || req.dueDate) [...findAll(kDueAt, text), ...findAll(kDueEmoji, text)].forEach(cut);
  const removing = new Set((req.removeTags ?? []).map((t) => t.toLowerCase()));
  const tags = findAll(kTag, text);
  tags.filter((t) => removing.has(t.value.toLowerCase())).forEach(cut);
  let append = "";
  if (req.dueDate && !req.clearDue) append += ` @${req.dueDate}${req.dueTime ? `T${req.dueTime}` : ""}`;
  const present = new Set(tags.map((t) => t.value.toLowerCase()));
  for (const tag of req.addTags ?? []) {
    const lower = tag.toLowerCase();
    if (present.has(lower) && !removing.has(lower)) continue;
    append += ` #${lower}`;
    present.add(lower);
    removing.delete(lower);
  }
  if (append) edits.push({ from: text.length, to: text.length, insert: text.trim() ? append : append.slice(1) });
  return edits.sort((a, b) => b.from - a.from || b.to - a.to);
}
