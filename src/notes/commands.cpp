/*
 * Binds the notes operations to named commands that take JSON arguments and answer with JSON text.
 * Each argument record pairs a struct with its JSON keys, and a handler receives the filled struct
 * together with the vault root and the vault's services. Most handlers call one operation and pass
 * its result to reply, which keeps errors and encodes values. Operations that change entries also
 * get hooks from hooks_of, while the two that write note contents directly report the written path
 * through record_write. The notes services sit behind one shared pointer that the handlers needing
 * them capture by value.
 */
#include "notes/commands.hpp"

#include <memory>
#include <string>
#include <vector>

#include "base/json/json.hpp"
#include "commands/command.hpp"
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

// Shared by the commands that act on one entry, from note_read to entry_reveal. The path is
// relative to the vault root, which each handler passes alongside it.
struct RelArgs {
    std::string rel;
};
// The string is the key callers send, as in {"rel": "a/b.md"}, and the pointer names the member it
// fills. Renaming the member leaves callers unaffected; changing the string does not.
KORVANE_JSON_RECORD(RelArgs, json::record<RelArgs>("RelArgs", json::field("rel", &RelArgs::rel)));

// One request carries the whole list, so entry_delete_many and paths_exist hand it to a single
// call instead of looping here.
struct RelsArgs {
    std::vector<std::string> rels;
};
KORVANE_JSON_RECORD(RelsArgs,
                    json::record<RelsArgs>("RelsArgs", json::field("rels", &RelsArgs::rels)));

struct WriteArgs {
    std::string rel;
    std::string contents;
    // Optional, so a write can come with or without a hash; note_write_atomic passes its absence
    // on as nullopt, not as an empty string.
    std::optional<std::string> base_hash;
};
// JSON keys are in camel case and members in snake case, so "baseHash" fills base_hash. The two
// spellings are tied together only by these lines.
KORVANE_JSON_RECORD(WriteArgs,
                    json::record<WriteArgs>("WriteArgs", json::field("rel", &WriteArgs::rel),
                                            json::field("contents", &WriteArgs::contents),
                                            json::field("baseHash", &WriteArgs::base_hash)));

// Unlike WriteArgs it has no base hash, and unlike NamedArgs it gives the full relative path
// instead of a parent and a name.
struct CreateExactArgs {
    std::string rel;
    std::string contents;
};
KORVANE_JSON_RECORD(
    CreateExactArgs,
    json::record<CreateExactArgs>("CreateExactArgs", json::field("rel", &CreateExactArgs::rel),
                                  json::field("contents", &CreateExactArgs::contents)));

// Used for both notes and folders. The parent and the name stay separate up to create_named_note
// or create_folder, so nothing here joins them into a path.
struct NamedArgs {
    std::string parent_rel;
    std::string name;
};
KORVANE_JSON_RECORD(NamedArgs,
                    json::record<NamedArgs>("NamedArgs",
                                            json::field("parentRel", &NamedArgs::parent_rel),
                                            json::field("name", &NamedArgs::name)));

// The new name travels apart from the path of the entry it applies to; a change of folder goes
// through MoveArgs instead.
struct RenameArgs {
    std::string rel;
    std::string new_name;
};
KORVANE_JSON_RECORD(RenameArgs,
                    json::record<RenameArgs>("RenameArgs", json::field("rel", &RenameArgs::rel),
                                             json::field("newName", &RenameArgs::new_name)));

// Names the destination folder, not the entry's final path, so the handler has no new file name to
// pass on.
struct MoveArgs {
    std::string rel;
    std::string dest_folder_rel;
};
KORVANE_JSON_RECORD(MoveArgs, json::record<MoveArgs>("MoveArgs", json::field("rel", &MoveArgs::rel),
                                                     json::field("destFolderRel",
                                                                 &MoveArgs::dest_folder_rel)));

// All entries share one destination; moves to different folders need separate requests.
struct MoveManyArgs {
    std::vector<std::string> rels;
    std::string dest_folder_rel;
};
KORVANE_JSON_RECORD(
    MoveManyArgs,
    json::record<MoveManyArgs>("MoveManyArgs", json::field("rels", &MoveManyArgs::rels),
                               json::field("destFolderRel", &MoveManyArgs::dest_folder_rel)));

struct FolderArgs {
    std::string folder;
};
KORVANE_JSON_RECORD(FolderArgs,
                    json::record<FolderArgs>("FolderArgs",
                                             json::field("folder", &FolderArgs::folder)));

// Holds the source of attachment_import, which is opened as given and not resolved against the
// vault root, so it can name a file elsewhere on the disk.
struct PathArgs {
    std::string path;
};
KORVANE_JSON_RECORD(PathArgs,
                    json::record<PathArgs>("PathArgs", json::field("path", &PathArgs::path)));

// Kept apart from PathArgs because its key is "absPath"; reveal_path receives it with a list of
// allowed folders instead of a vault root.
struct AbsPathArgs {
    std::string abs_path;
};
KORVANE_JSON_RECORD(AbsPathArgs,
                    json::record<AbsPathArgs>("AbsPathArgs",
                                              json::field("absPath", &AbsPathArgs::abs_path)));

// Turns an operation's result into the command's answer. An error passes through unchanged, a
// result without a value becomes the JSON text null, and any other value is encoded, so a returned
// path arrives as a quoted JSON string.
template <class T>
Result<std::string> reply(Result<T> result) {
    if (!result) return std::unexpected(std::move(result).error());
    // The test must be made at compile time: for void there is no value to dereference, and the
    // other branch would not compile.
    if constexpr (std::is_void_v<T>) {
        return std::string("null");
    } else {
        return json::to_string(*result);
    }
}

// Builds the hooks afresh for each command, so history_mover is asked for its current callback at
// every call instead of once at registration. Without a history_mover, move_history keeps its
// default.
EntryHooks hooks_of(const Services& s, const VaultServices& vault) {
    EntryHooks hooks;
    hooks.self_write = vault.self_write;
    if (s->history_mover) hooks.move_history = s->history_mover();
    return hooks;
}

// For operations that hand back no absolute path. The path is worked out again from the relative
// one, and if that fails nothing is recorded and the command's own result is unaffected.
template <class Args>
void record_rel(const CommandInput<Args>& in, std::string_view rel) {
    if (auto path = resolve_vault_path(in.vault_root(), rel)) in.services.record_write(*path);
}

}  // namespace

std::vector<Command> notes_commands(NotesServices services) {
    // The handlers outlive this call, so they cannot refer to the parameter. Each copy of the
    // pointer keeps the same services alive, and the const type stops a handler from replacing a
    // member.
    const Services s = std::make_shared<const NotesServices>(std::move(services));
    return {
        command<NoArgs>({.name = "tree_scan"},
                        [](const CommandInput<NoArgs>& in) {
                            // Returned without reply, which would encode the text a second time
                            // and turn it into one quoted JSON string.
                            return scan_tree_json(in.vault_root(), in.services.clock_or_system());
                        }),
        command<RelArgs>({.name = "note_read"},
                         [](const CommandInput<RelArgs>& in) {
                             return reply(read_note(in.vault_root(), in.args.rel));
                         }),
        command<WriteArgs>({.name = "note_write_atomic"},
                           [](const CommandInput<WriteArgs>& in) {
                               const auto& base = in.args.base_hash;
                               // Filled in by write_note_atomic through the last argument and used
                               // only after success, which saves resolving the relative path
                               // again.
                               fs::path path;
                               auto written = write_note_atomic(
                                   in.vault_root(), in.args.rel, in.args.contents,
                                   base ? std::optional<std::string_view>(*base) : std::nullopt,
                                   in.services.clock_or_system(), &path);
                               // Must come before the return, where the result is moved into
                               // reply. A failed write is not recorded.
                               if (written) in.services.record_write(path);
                               return reply(std::move(written));
                           }),
        command<CreateExactArgs>({.name = "note_create_exact"},
                                 [](const CommandInput<CreateExactArgs>& in) {
                                     auto created = create_note_exact(
                                         in.vault_root(), in.args.rel, in.args.contents,
                                         in.services.clock_or_system());
                                     // create_note_exact gives no path back through an argument as
                                     // write_note_atomic does, so record_rel resolves it here, and
                                     // only once the note has been created.
                                     if (created) record_rel(in, in.args.rel);
                                     return reply(std::move(created));
                                 }),
        command<NamedArgs>({.name = "note_create"},
                           [s](const CommandInput<NamedArgs>& in) {
                               const fs::path& root = in.vault_root();
                               // The result of the creation goes into record_created whether it
                               // succeeded or failed, and what that returns is the answer.
                               // Duplicating a note and making or ensuring a folder follow the
                               // same pattern.
                               return reply(record_created(
                                   root, create_named_note(root, in.args.parent_rel, in.args.name),
                                   hooks_of(s, in.services)));
                           }),
        command<RelArgs>({.name = "note_duplicate"},
                         [s](const CommandInput<RelArgs>& in) {
                             const fs::path& root = in.vault_root();
                             return reply(record_created(root, duplicate_note(root, in.args.rel),
                                                         hooks_of(s, in.services)));
                         }),
        command<NamedArgs>({.name = "folder_create"},
                           [s](const CommandInput<NamedArgs>& in) {
                               const fs::path& root = in.vault_root();
                               return reply(record_created(
                                   root, create_folder(root, in.args.parent_rel, in.args.name),
                                   hooks_of(s, in.services)));
                           }),
        command<RelArgs>({.name = "folder_ensure"},
                         [s](const CommandInput<RelArgs>& in) {
                             const fs::path& root = in.vault_root();
                             return reply(record_created(root, ensure_folder(root, in.args.rel),
                                                         hooks_of(s, in.services)));
                         }),
        command<RenameArgs>({.name = "entry_rename"},
                            [s](const CommandInput<RenameArgs>& in) {
                                return reply(entry_rename(in.vault_root(), in.args.rel,
                                                          in.args.new_name,
                                                          hooks_of(s, in.services)));
                            }),
        command<MoveArgs>({.name = "entry_move"},
                          [s](const CommandInput<MoveArgs>& in) {
                              return reply(entry_move(in.vault_root(), in.args.rel,
                                                      in.args.dest_folder_rel,
                                                      hooks_of(s, in.services)));
                          }),
        command<MoveManyArgs>({.name = "entry_move_many"},
                              [s](const CommandInput<MoveManyArgs>& in) {
                                  return reply(entry_move_many(in.vault_root(), in.args.rels,
                                                               in.args.dest_folder_rel,
                                                               hooks_of(s, in.services)));
                              }),
        command<RelArgs>({.name = "entry_delete"},
                         [s](const CommandInput<RelArgs>& in) {
                             // The trash comes from the captured notes services, not from the
                             // vault's services in the input. Both delete commands and
                             // entry_restore use this same member, so they work on one trash.
                             return reply(entry_delete(in.vault_root(), in.args.rel, s->trash,
                                                       hooks_of(s, in.services)));
                         }),
        command<RelsArgs>({.name = "entry_delete_many"},
                          [s](const CommandInput<RelsArgs>& in) {
                              return reply(entry_delete_many(in.vault_root(), in.args.rels,
                                                             s->trash, hooks_of(s, in.services)));
                          }),
        command<RelArgs>({.name = "entry_restore"},
                         [s](const CommandInput<RelArgs>& in) {
                             return reply(entry_restore(in.vault_root(), in.args.rel, s->trash,
                                                        hooks_of(s, in.services)));
                         }),
        command<FolderArgs>({.name = "daily_notes_reorganise"},
                            [s](const CommandInput<FolderArgs>& in) {
                                return reply(reorganise_daily_notes(in.vault_root(), in.args.folder,
                                                                    hooks_of(s, in.services)));
                            }),
        // The raw body is the image; its JSON arguments are empty.
        command<NoArgs>(
            {.name = "attachment_save"},
            [](const CommandInput<NoArgs>& in) -> Result<std::string> {
                // Caught here so that a missing body gets its own message; otherwise
                // save_image_attachment would report it as a payload that is too small.
                if (in.call.body.empty())
                    return fail(ErrorKind::InvalidName, "Expected a binary image payload");
                // The body holds only image bytes, so the name has to travel in a header. A
                // missing header still gives a usable name.
                const std::string name = attachment_name_from_header(in.call.header("x-filename"));
                return reply(save_image_attachment(in.vault_root(), name, in.call.body,
                                                   in.services.clock_or_system()));
            }),
        command<PathArgs>({.name = "attachment_import"},
                          [](const CommandInput<PathArgs>& in) {
                              return reply(import_image_attachment(in.vault_root(),
                                                                   fs::path(in.args.path),
                                                                   in.services.clock_or_system()));
                          }),
        command<RelArgs>({.name = "attachment_data_url"},
                         [](const CommandInput<RelArgs>& in) {
                             return reply(attachment_to_data_url(in.vault_root(), in.args.rel));
                         }),
        command<RelArgs>({.name = "entry_reveal"},
                         [](const CommandInput<RelArgs>& in) {
                             return reply(reveal_entry(in.vault_root(), in.args.rel,
                                                       os::reveal_in_explorer));
                         }),
        command<RelsArgs>({.name = "paths_exist"},
                          [](const CommandInput<RelsArgs>& in) {
                              return reply(check_paths_exist(in.vault_root(), in.args.rels));
                          }),
        // The application's own folders may be shown without a vault.
        command<AbsPathArgs>({.name = "path_reveal", .needs_vault = false},
                             [](const CommandInput<AbsPathArgs>& in) {
                                 // Collects the folders reveal_path is given as allowed. The vault
                                 // is added only when one is open, which is why in.root is tested
                                 // here instead of calling vault_root(). A data or log folder that
                                 // cannot be determined is left out, and the command still runs
                                 // with the rest.
                                 std::vector<fs::path> allowed;
                                 if (in.root) allowed.push_back(*in.root);
                                 if (auto data = os::app_data_dir()) allowed.push_back(*data);
                                 if (auto logs = os::logs_dir()) allowed.push_back(*logs);
                                 return reply(reveal_path(in.args.abs_path, allowed,
                                                          os::reveal_in_explorer));
                             }),
    };
}

}  // namespace korvane::notes
