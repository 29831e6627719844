// Indonesian names and descriptions of the keyboard shortcuts, as the shortcut lists show them.

export const shortcutsId = {
  shortcuts: {
    items: {
      new_note: { label: "Catatan baru", description: "Buat catatan tanpa judul di folder saat ini" },
      new_folder: { label: "Folder baru", description: "Buat folder baru di brankas" },
      daily_note: { label: "Buka catatan hari ini", description: "Buka atau buat catatan harian untuk hari ini" },
      search: { label: "Cari catatan", description: "Temukan teks di semua catatan di brankas" },
      find_replace: { label: "Cari di catatan", description: "Cari teks di dalam catatan saat ini" },
      quick_switcher: { label: "Peralih cepat", description: "Lompat ke catatan mana saja berdasarkan nama" },
      command_palette: { label: "Palet perintah", description: "Jalankan tindakan apa pun dari daftar pencarian" },
      settings: { label: "Pengaturan", description: "Buka pengaturan aplikasi" },
      save_now: { label: "Simpan dan sinkronkan sekarang", description: "Simpan catatan yang dibuka dan sinkronkan segera" },
      toggle_sidebar: { label: "Alihkan bilah sisi", description: "Tampilkan atau sembunyikan panel catatan dan folder" },
      zen_mode: { label: "Mode zen", description: "Sembunyikan semua antarmuka kecuali teks yang kamu tulis" },
      close_note: { label: "Tutup catatan", description: "Tutup tab catatan saat ini" },
      task_hub: { label: "Pusat Tugas", description: "Jelajahi tugas yang ditemukan di seluruh catatan" },
      document_outline: { label: "Kerangka dokumen", description: "Tampilkan judul dalam catatan saat ini sebagai daftar yang dapat diklik" },
      split_view: { label: "Alihkan tampilan terpisah", description: "Buka dua catatan secara berdampingan" },
      raw_mode: { label: "Alihkan Markdown mentah", description: "Beralih antara teks berformat dan sumber Markdown biasa" },
      today: { label: "Dasbor hari ini", description: "Tampilkan tugas hari ini, catatan harian, dan perubahan terbaru" },
      quick_capture: { label: "Tangkapan cepat", description: "Tambahkan pemikiran atau tugas ke catatan hari ini tanpa beralih layar" },
      cycle_tabs: { label: "Tab berikutnya", description: "Beralih ke tab terbuka berikutnya" },
      graph: { label: "Buka tampilan grafik", description: "Lihat catatan dan keterhubungannya sebagai grafik interaktif" },
      nav_back: { label: "Navigasi kembali", description: "Buka catatan yang dibuka sebelum catatan ini" },
      nav_forward: { label: "Navigasi maju", description: "Kembali ke catatan yang baru saja kamu tinggalkan" },
      sync_now: { label: "Sinkronkan sekarang", description: "Jalankan sinkronisasi segera tanpa menunggu pengatur waktu latar belakang" },
      shortcut_sheet: { label: "Pintasan papan ketik", description: "Tampilkan setiap pintasan papan ketik yang tersedia di Korvane" },
    },
  },
};
