#include "notes/commands.hpp"

#include <memory>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "base/json/json.hpp"
#include "notes/attachments.hpp"
#include "notes/daily.hpp"
#include "notes/paths.hpp"
#include "notes/read_write.hpp"
#include "notes/reveal.hpp"
#include "notes/tree.hpp"
#include "os/folders.hpp"
#include "os/opener.hpp"

namespace korvane::notes {
namespace {

using Services = std::shared_ptr<const NotesServices>;

struct Args {
    json::Value value;
};

std::expected<Args, CommandFailure> parse_args(const CommandCall& call) {
    auto value = json::parse(call.args.empty() ? std::string_view("{}") : call.args);
    if (!value) return std::unexpected(CommandFailure{InvalidArgs{"", value.error().text()}});
    return Args{std::move(*value)};
}

template <class T>
std::expected<T, CommandFailure> arg(const Args& args, std::string_view key) {
    auto v = json::read_member<T>(args.value, key);
    if (!v) return std::unexpected(CommandFailure{InvalidArgs{std::string(key), v.error().text()}});
    return std::move(*v);
}

#define ARG(type, args, key)                                             \
    ({                                                                   \
        auto korvane_arg_ = arg<type>(args, key);                        \
        if (!korvane_arg_) return std::unexpected(korvane_arg_.error()); \
        std::move(*korvane_arg_);                                        \
    })

template <class T>
CommandResult reply(Result<T> result) {
    if (!result) return std::unexpected(CommandFailure{std::move(result).error()});
    if constexpr (std::is_void_v<T>) {
        return "null";
    } else {
        return json::to_string(*result);
    }
}

std::unexpected<CommandFailure> failure(CoreError error) {
    return std::unexpected(CommandFailure{std::move(error)});
}

Clock& clock_of(const Services& s) {
    return s->clock ? *s->clock : system_clock();
}

EntryHooks hooks_of(const Services& s) {
    EntryHooks hooks;
    hooks.self_write = s->self_write;
    if (s->history_mover) hooks.move_history = s->history_mover();
    return hooks;
}

// Registers a command whose body needs the open vault's root.
template <class Body>
void with_root(const Services& s, std::string_view name, Body body) {
    (void)register_command(name, [s, body](const CommandCall& call) -> CommandResult {
        const auto root = s->current_root ? s->current_root() : std::nullopt;
        auto args = parse_args(call);
        if (!args) return std::unexpected(args.error());
        if (!root) return failure(CoreError{ErrorKind::NoVault, {}, 0});
        return body(*root, *args, call);
    });
}

void record_rel(const Services& s, const fs::path& root, std::string_view rel) {
    if (!s->self_write) return;
    if (auto path = resolve_vault_path(root, rel)) s->self_write(*path);
}

}  // namespace

void register_notes_commands(NotesServices services) {
    const Services s = std::make_shared<const NotesServices>(std::move(services));

    with_root(s, "tree_scan", [s](const fs::path& root, const Args&, const CommandCall&) {
        return reply(scan_tree(root, clock_of(s)));
    });
    with_root(s, "note_read",
              [](const fs::path& root, const Args& a, const CommandCall&) -> CommandResult {
                  const auto rel = ARG(std::string, a, "rel");
                  return reply(read_note(root, rel));
              });
    with_root(s, "note_write_atomic",
              [s](const fs::path& root, const Args& a, const CommandCall&) -> CommandResult {
                  const auto rel = ARG(std::string, a, "rel");
                  const auto contents = ARG(std::string, a, "contents");
                  const auto base = ARG(std::optional<std::string>, a, "baseHash");
                  auto written = write_note_checked(
                      root, rel, contents,
                      base ? std::optional<std::string_view>(*base) : std::nullopt, clock_of(s));
                  if (written) record_rel(s, root, rel);
                  return reply(std::move(written));
              });
    with_root(s, "note_create_exact",
              [s](const fs::path& root, const Args& a, const CommandCall&) -> CommandResult {
                  const auto rel = ARG(std::string, a, "rel");
                  const auto contents = ARG(std::string, a, "contents");
                  auto created = create_note_exact(root, rel, contents, clock_of(s));
                  if (created) record_rel(s, root, rel);
                  return reply(std::move(created));
              });
    with_root(
        s, "note_create",
        [s](const fs::path& root, const Args& a, const CommandCall&) -> CommandResult {
            const auto parent = ARG(std::string, a, "parentRel");
            const auto name = ARG(std::string, a, "name");
            return reply(record_created(root, create_named_note(root, parent, name), hooks_of(s)));
        });
    with_root(s, "note_duplicate",
              [s](const fs::path& root, const Args& a, const CommandCall&) -> CommandResult {
                  const auto rel = ARG(std::string, a, "rel");
                  return reply(record_created(root, duplicate_note(root, rel), hooks_of(s)));
              });
    with_root(
        s, "folder_create",
        [s](const fs::path& root, const Args& a, const CommandCall&) -> CommandResult {
            const auto parent = ARG(std::string, a, "parentRel");
            const auto name = ARG(std::string, a, "name");
            return reply(record_created(root, create_folder(root, parent, name), hooks_of(s)));
        });
    with_root(s, "folder_ensure",
              [s](const fs::path& root, const Args& a, const CommandCall&) -> CommandResult {
                  const auto rel = ARG(std::string, a, "rel");
                  return reply(record_created(root, ensure_folder(root, rel), hooks_of(s)));
              });
    with_root(s, "entry_rename",
              [s](const fs::path& root, const Args& a, const CommandCall&) -> CommandResult {
                  const auto rel = ARG(std::string, a, "rel");
                  const auto name = ARG(std::string, a, "newName");
                  return reply(entry_rename(root, rel, name, hooks_of(s)));
              });
    with_root(s, "entry_move",
              [s](const fs::path& root, const Args& a, const CommandCall&) -> CommandResult {
                  const auto rel = ARG(std::string, a, "rel");
                  const auto dest = ARG(std::string, a, "destFolderRel");
                  return reply(entry_move(root, rel, dest, hooks_of(s)));
              });
    with_root(s, "entry_move_many",
              [s](const fs::path& root, const Args& a, const CommandCall&) -> CommandResult {
                  const auto rels = ARG(std::vector<std::string>, a, "rels");
                  const auto dest = ARG(std::string, a, "destFolderRel");
                  return reply(entry_move_many(root, rels, dest, hooks_of(s)));
              });
    with_root(s, "entry_delete",
              [s](const fs::path& root, const Args& a, const CommandCall&) -> CommandResult {
                  const auto rel = ARG(std::string, a, "rel");
                  return reply(entry_delete(root, rel, s->trash, hooks_of(s)));
              });
    with_root(s, "entry_delete_many",
              [s](const fs::path& root, const Args& a, const CommandCall&) -> CommandResult {
                  const auto rels = ARG(std::vector<std::string>, a, "rels");
                  return reply(entry_delete_many(root, rels, s->trash, hooks_of(s)));
              });
    with_root(s, "entry_restore",
              [s](const fs::path& root, const Args& a, const CommandCall&) -> CommandResult {
                  const auto rel = ARG(std::string, a, "rel");
                  return reply(entry_restore(root, rel, s->trash, hooks_of(s)));
              });
    with_root(s, "daily_notes_reorganise",
              [s](const fs::path& root, const Args& a, const CommandCall&) -> CommandResult {
                  const auto folder = ARG(std::string, a, "folder");
                  return reply(reorganise_daily_notes(root, folder, hooks_of(s)));
              });
    with_root(s, "attachment_save",
              [s](const fs::path& root, const Args&, const CommandCall& call) -> CommandResult {
                  if (call.body.empty())
                      return failure(
                          CoreError{ErrorKind::InvalidName, "Expected a binary image payload", 0});
                  const std::string name = attachment_name_from_header(call.header("x-filename"));
                  return reply(save_image_attachment(root, name, call.body, clock_of(s)));
              });
    with_root(s, "attachment_import",
              [s](const fs::path& root, const Args& a, const CommandCall&) -> CommandResult {
                  const auto path = ARG(std::string, a, "path");
                  return reply(import_image_attachment(root, fs::path(path), clock_of(s)));
              });
    with_root(s, "attachment_data_url",
              [](const fs::path& root, const Args& a, const CommandCall&) -> CommandResult {
                  const auto rel = ARG(std::string, a, "rel");
                  return reply(attachment_to_data_url(root, rel));
              });
    with_root(s, "entry_reveal",
              [](const fs::path& root, const Args& a, const CommandCall&) -> CommandResult {
                  const auto rel = ARG(std::string, a, "rel");
                  return reply(reveal_entry(root, rel, os::reveal_in_explorer));
              });
    with_root(s, "paths_exist",
              [](const fs::path& root, const Args& a, const CommandCall&) -> CommandResult {
                  const auto rels = ARG(std::vector<std::string>, a, "rels");
                  return reply(check_paths_exist(root, rels));
              });
    // No vault needs to be open: the application's own folders may still be shown.
    (void)register_command("path_reveal", [s](const CommandCall& call) -> CommandResult {
        auto args = parse_args(call);
        if (!args) return std::unexpected(args.error());
        const auto abs_path = ARG(std::string, *args, "absPath");
        std::vector<fs::path> allowed;
        if (auto root = s->current_root ? s->current_root() : std::nullopt)
            allowed.push_back(*root);
        if (auto data = os::app_data_dir()) allowed.push_back(*data);
        if (auto logs = os::logs_dir()) allowed.push_back(*logs);
        return reply(reveal_path(abs_path, allowed, os::reveal_in_explorer));
    });
}

}  // namespace korvane::notes
