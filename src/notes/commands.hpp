// The note, folder, entry, attachment and existence commands over their JSON arguments.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "notes/entries.hpp"
#include "base/runtime.hpp"

namespace korvane::notes {

namespace fs = std::filesystem;

// What the commands need from the rest of the application.
struct NotesServices {
    // The open vault's root, copied under the vault state's lock; none without a vault.
    std::function<std::optional<fs::path>()> current_root;
    // Records a path the application itself changes (the watcher's self-write table).
    std::function<void(const fs::path&)> self_write;
    // The history move bound to the application-data folder and vault identity, or empty when
    // either cannot be obtained; asked once per command.
    std::function<std::function<void(std::string_view, std::string_view)>()> history_mover;
    TrashService trash;
    Clock* clock = nullptr;  // the system clock when null
};

// Registers every command of the note store with the dispatcher.
void register_notes_commands(NotesServices services);

}  // namespace korvane::notes
