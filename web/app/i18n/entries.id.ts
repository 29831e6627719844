// Indonesian texts of the multiple-entry moves and deletes.

export const entriesId = {
  entries: {
    movePartial: "{done} dari {total} dipindahkan. “{name}” tidak dapat dipindahkan: {reason}",
    deletePartial: "{done} dari {total} dihapus. “{name}” tidak dapat dihapus: {reason}",
    moreLeft: { one: "{count} lainnya tetap di tempatnya.", other: "{count} lainnya tetap di tempatnya." },
  },
};
