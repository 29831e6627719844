// The editor's interface texts. The application installs its translator at start-up; until it
// does, the English text stands.

const english = {
  rawBlockTitle: "Markdown the editor does not render — kept exactly as written. Use Raw mode to edit.",
  mathEmptyBlock: "Empty equation — double-click to edit",
  mathEmptyInline: "∅",
  mathEditHint: "Double-click to edit",
  mathEditCancelled: "Equation edit cancelled",
  mathEditRestore: "Restore edit",
  wikiUnresolved: "This note does not exist yet. Activate the link to create it.",
  codeLanguage: "Code language",
  changeLanguage: "Change language",
  plainText: "Plain text",
  shellSession: "Shell session",
  copy: "Copy",
  copied: "Copied",
  copyCode: "Copy code",
  copyFailed: "Could not copy the code",
  remoteImage: "Remote image not loaded",
  remoteImageNote: "(Korvane never fetches the web on its own)",
  openInBrowser: "Open in browser",
  imageNotFound: "Image not found: {path}",
  embeddedImage: "(embedded image)",
  viewLarger: "View larger",
  viewLargerTip: "View larger (or double-click)",
  taskCheckbox: "Task checkbox",
  placeholder: "Type '/' for commands, '[[' to link a note, or just start writing…",
  noteBodyFor: "Note body for {name}",
  markdownSource: "Markdown source",
  addImageFailed: "Could not add image",
  saveOnCloseFailed: "Could not save the last edits when the editor closed:",
  linkedNoteNotFound: "Linked note not found",
  createNoteFailed: "Could not create note",
  openLinkFailed: "Could not open link",
  previewUnresolved: "Not written yet. Click the link to create this note.",
  previewUnreadable: "This note could not be read.",
  previewEmpty: "Nothing written here yet.",
  oneWordEdited: "1 word · edited {time}",
  wordsEdited: "{count} words · edited {time}",
  setTaskDetails: "Set date, time and tags",
  taskDateAndTags: "Task date and tags",
  taskChanged: "That task changed — list refreshed",
} as const;

export type StringKey = keyof typeof english;
export type EditorLanguage = "en" | "id";
type Params = Record<string, string | number>;

// The application names the interface language once at start-up; until it does, English stands.
let languageSource: () => EditorLanguage = () => "en";

export function setEditorLanguageSource(source: () => EditorLanguage): void {
  languageSource = source;
}

export function editorLanguage(): EditorLanguage {
  try {
    return languageSource() === "id" ? "id" : "en";
  } catch {
    return "en";
  }
}

function fill(text: string, params: Params): string {
  for (const [name, value] of Object.entries(params)) text = text.split(`{${name}}`).join(String(value));
  return text;
}

/**
 * One table of texts of an editor feature: English, and Indonesian where written (English stands
 * in for a missing one). Each feature keeps its own table beside its code.
 */
export function defineStrings<T extends Record<string, string>>(en: T, id: Partial<Record<keyof T, string>>) {
  return (key: keyof T, params: Params = {}): string => {
    const own = editorLanguage() === "id" ? id[key] : undefined;
    return fill(own ?? en[key], params);
  };
}

// Every interface text has its Indonesian form; the log line stays English, as logs do.
const indonesian: Omit<Record<StringKey, string>, "saveOnCloseFailed"> = {
  rawBlockTitle: "Markdown yang tidak ditampilkan editor — disimpan persis seperti ditulis. Pakai mode Raw untuk mengeditnya.",
  mathEmptyBlock: "Persamaan kosong — klik dua kali untuk mengedit",
  mathEmptyInline: "∅",
  mathEditHint: "Klik dua kali untuk mengedit",
  mathEditCancelled: "Pengeditan persamaan dibatalkan",
  mathEditRestore: "Pulihkan edit",
  wikiUnresolved: "Catatan ini belum ada. Buka tautannya untuk membuatnya.",
  codeLanguage: "Bahasa kode",
  changeLanguage: "Ganti bahasa",
  plainText: "Teks biasa",
  shellSession: "Sesi shell",
  copy: "Salin",
  copied: "Tersalin",
  copyCode: "Salin kode",
  copyFailed: "Tidak dapat menyalin kode",
  remoteImage: "Gambar dari web tidak dimuat",
  remoteImageNote: "(Korvane tidak pernah mengambil apa pun dari web dengan sendirinya)",
  openInBrowser: "Buka di peramban",
  imageNotFound: "Gambar tidak ditemukan: {path}",
  embeddedImage: "(gambar tersemat)",
  viewLarger: "Lihat lebih besar",
  viewLargerTip: "Lihat lebih besar (atau klik dua kali)",
  taskCheckbox: "Kotak centang tugas",
  placeholder: "Ketik '/' untuk perintah, '[[' untuk menautkan catatan, atau langsung mulai menulis…",
  noteBodyFor: "Isi catatan {name}",
  markdownSource: "Sumber Markdown",
  addImageFailed: "Tidak dapat menambahkan gambar",
  linkedNoteNotFound: "Catatan yang ditautkan tidak ditemukan",
  createNoteFailed: "Tidak dapat membuat catatan",
  openLinkFailed: "Tidak dapat membuka tautan",
  previewUnresolved: "Belum ditulis. Klik tautannya untuk membuat catatan ini.",
  previewUnreadable: "Catatan ini tidak dapat dibaca.",
  previewEmpty: "Belum ada tulisan di sini.",
  oneWordEdited: "1 kata · diedit {time}",
  wordsEdited: "{count} kata · diedit {time}",
  setTaskDetails: "Atur tanggal, waktu, dan tag",
  taskDateAndTags: "Tanggal dan tag tugas",
  taskChanged: "Tugas itu berubah — daftar dimuat ulang",
};

export const t = defineStrings(english, indonesian as Partial<Record<StringKey, string>>);
