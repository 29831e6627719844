// English names and descriptions of the keyboard shortcuts, as the shortcut lists show them.

export const shortcutsEn = {
  shortcuts: {
    items: {
      new_note: { label: "New note", description: "Create an untitled note in the current folder" },
      new_folder: { label: "New folder", description: "Create a new folder in the vault" },
      daily_note: { label: "Open today’s note", description: "Open or create the daily note for today" },
      search: { label: "Search notes", description: "Find text across all notes in the vault" },
      find_replace: { label: "Find in note", description: "Search inside the current note" },
      quick_switcher: { label: "Quick switcher", description: "Jump to any note by name" },
      command_palette: { label: "Command palette", description: "Run any action from a searchable list" },
      settings: { label: "Settings", description: "Open app settings" },
      save_now: { label: "Save and sync now", description: "Save open note and sync immediately" },
      toggle_sidebar: { label: "Toggle sidebar", description: "Show or hide the notes and folders panel" },
      zen_mode: { label: "Zen mode", description: "Hide everything except the text you are writing" },
      close_note: { label: "Close note", description: "Close the current note tab" },
      task_hub: { label: "Task Hub", description: "Browse tasks found across all notes" },
      document_outline: { label: "Document outline", description: "Show headings in the current note as a clickable list" },
      split_view: { label: "Toggle split view", description: "Open two notes side by side" },
      raw_mode: { label: "Toggle raw Markdown", description: "Switch between formatted text and plain Markdown source" },
      today: { label: "Today dashboard", description: "Show today’s tasks, daily note, and recent changes" },
      quick_capture: { label: "Quick capture", description: "Append a thought or task to today’s note without leaving what you are doing" },
      cycle_tabs: { label: "Next tab", description: "Switch to the next open tab" },
      graph: { label: "Open graph view", description: "See notes and their connections as an interactive graph" },
      nav_back: { label: "Navigate back", description: "Go to the note you had open before this one" },
      nav_forward: { label: "Navigate forward", description: "Go back to the note you just navigated away from" },
      sync_now: { label: "Sync now", description: "Run sync immediately instead of waiting for the background timer" },
      shortcut_sheet: { label: "Keyboard shortcuts", description: "Show every keyboard shortcut available in Korvane" },
    },
  },
};
