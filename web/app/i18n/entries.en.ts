// English texts of the multiple-entry moves and deletes.

export const entriesEn = {
  entries: {
    movePartial: "Moved {done} of {total}. “{name}” could not be moved: {reason}",
    deletePartial: "Deleted {done} of {total}. “{name}” could not be deleted: {reason}",
    moreLeft: { one: "{count} more was left where it was.", other: "{count} more were left where they were." },
  },
};
