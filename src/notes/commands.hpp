// The note, folder, entry, attachment and existence commands over their JSON arguments.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/runtime.hpp"
#include "commands/command.hpp"
#include "notes/entries.hpp"

namespace korvane::notes {

namespace fs = std::filesystem;

// What the commands need beyond the vault services.
struct NotesServices {
    // The history move bound to the application-data folder and vault identity, or empty when
    // either cannot be obtained; asked once per command.
    std::function<std::function<void(std::string_view, std::string_view)>()> history_mover;
    TrashService trash;
};

// Every command of the note store.
std::vector<Command> notes_commands(NotesServices services);

}  // namespace korvane::notes
