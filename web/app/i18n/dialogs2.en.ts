// English texts of the quick-capture, move-to and image viewer dialogs and the touch shell's style and font sheets.

export const dialogs2En = {
  quickCapture: {
    title: "Quick capture",
    placeholder: "A thought, a link, something to remember…   (start with [] to make it a task)",
    aria: "Capture a thought",
    enter: "Enter",
    toAdd: "to add",
    shiftEnter: "Shift+Enter",
    newLine: "new line",
    anywhere: "anywhere:",
    add: "Add to today",
    added: "Added to today’s note",
    open: "Open",
  },
  moveTo: {
    title: "Move to",
    topLevel: "Notes (top level)",
    findFolder: "Find folder…",
    noFolders: "No folders found",
    current: "Current",
    moved: "Moved '{name}' into '{dest}'",
    movedTop: "Moved '{name}' to the top level",
  },
  imageViewer: {
    title: "Image",
    actualTip: "Click for actual size",
    fitTip: "Click to fit the window",
    failed: "This image could not be shown.",
  },
  touchSheets: {
    pageStyle: "Page style",
    noteFont: "Note font",
    appFont: "App font",
    done: "Done",
    cancel: "Cancel",
  },
};
