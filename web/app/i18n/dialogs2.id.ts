// Indonesian texts of the quick-capture, move-to and image viewer dialogs and the touch shell's style and font sheets.

export const dialogs2Id = {
  quickCapture: {
    title: "Tangkapan cepat",
    placeholder: "Ide, tautan, sesuatu yang perlu diingat…   (awali dengan [] untuk membuat tugas)",
    aria: "Catat sebuah ide",
    enter: "Enter",
    toAdd: "untuk menambah",
    shiftEnter: "Shift+Enter",
    newLine: "baris baru",
    anywhere: "di mana saja:",
    add: "Tambahkan ke hari ini",
    added: "Ditambahkan ke catatan hari ini",
    open: "Buka",
  },
  moveTo: {
    title: "Pindahkan ke",
    topLevel: "Catatan (tingkat teratas)",
    findFolder: "Cari folder…",
    noFolders: "Folder tidak ditemukan",
    current: "Saat ini",
    moved: "'{name}' dipindahkan ke '{dest}'",
    movedTop: "'{name}' dipindahkan ke tingkat teratas",
  },
  imageViewer: {
    title: "Gambar",
    actualTip: "Klik untuk ukuran asli",
    fitTip: "Klik untuk menyesuaikan dengan jendela",
    failed: "Gambar ini tidak dapat ditampilkan.",
  },
  touchSheets: {
    pageStyle: "Gaya halaman",
    noteFont: "Font catatan",
    appFont: "Font aplikasi",
    done: "Selesai",
    cancel: "Batal",
  },
};
