// Events to the page: a name and a JSON payload delivered to every web view, from any thread.
// Each host registers a sink that carries the event to its pages on its own loop.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace korvane {

using EventSink = std::function<void(std::string_view name, std::string_view payload_json)>;

// Returns the id to remove the sink with.
int add_event_sink(EventSink sink);
void remove_event_sink(int id);

// Letters and digits (of any script), '-', '/', ':' and '_'.
bool is_valid_event_name(std::string_view name);

// Delivers `payload_json` (already compact JSON text) to every sink. Fails for a refused name.
Status emit(std::string_view name, std::string_view payload_json);

// Where a module's events go: `emit` itself, or the hook its Env record was handed (a recorder
// in tests). The typed emitters below send nothing through an unset hook.
using EventHook = std::function<void(std::string_view name, std::string_view payload_json)>;

// The `vault-fs-change` payload {paths, fullRefresh}.
std::string vault_fs_change_json(const std::vector<std::string>& paths, bool full_refresh);
void emit_vault_fs_change(const EventHook& to, const std::vector<std::string>& paths,
                          bool full_refresh);
// `vault-watch-error`: the failure's text, as the page shows it.
void emit_vault_watch_error(const EventHook& to, std::string_view text);
// `sync_section_json`: the `sync` section as config.json writes it.
void emit_sync_config_changed(const EventHook& to, std::string_view sync_section_json);
void emit_sync_started(const EventHook& to);

// Which events the pages listen to (`plugin:event|listen`), counted per event name; a window close
// waits for the page only while someone listens to "close-requested".
void note_listen(std::string_view event);
void note_unlisten(std::string_view event);
bool has_listener(std::string_view event);
void clear_listeners();

}  // namespace korvane
