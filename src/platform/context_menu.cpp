/*
 * Holds a context menu request open until the page's choice, a missing acknowledgement or the
 * release timeout ends it. open_request stores the handlers under a new id, emits the event and
 * starts both waits; the page answers through the two commands at the end, which call acknowledge
 * and select. Whoever removes the entry from `pending_` under the lock ends the request, and later
 * arrivals find nothing. The handlers and the emitter run with the lock released.
 */
#include "platform/context_menu.hpp"

#include <spdlog/spdlog.h>

#include <thread>

#include "base/json/json.hpp"
#include "base/text/ascii.hpp"
#include "base/text/unicode.hpp"
#include "commands/events.hpp"

namespace korvane::platform {
namespace {

struct MenuAckArgs {
    std::string request_id;
};
KORVANE_JSON_RECORD(MenuAckArgs,
                    json::record<MenuAckArgs>("MenuAckArgs",
                                              json::field("requestId", &MenuAckArgs::request_id)));

struct MenuSelectArgs {
    std::string request_id;
    // Empty reaches `apply` as no choice, just as the release timeout does.
    std::optional<std::int32_t> command_id;
};
KORVANE_JSON_RECORD(MenuSelectArgs,
                    json::record<MenuSelectArgs>(
                        "MenuSelectArgs", json::field("requestId", &MenuSelectArgs::request_id),
                        json::field("commandId", &MenuSelectArgs::command_id)));

}  // namespace

// A name starting with `spellcheck` is never taken as the dictionary item, even past the limit: a
// sixth suggestion is dropped and the loop goes on, since the dictionary item may come later.
FilteredContextMenu filter_context_menu_items(std::span<const NativeMenuItem> items) {
    FilteredContextMenu menu;
    for (const auto& item : items) {
        const std::string name = ascii_lower(item.name);
        if (name.starts_with("spellcheck")) {
            if (menu.suggestions.size() < kMaxSpellingSuggestions)
                menu.suggestions.push_back({item.label, item.command_id});
        } else if (name.find("addtodictionary") != std::string::npos) {
            menu.add_to_dictionary_id = item.command_id;
        }
    }
    return menu;
}

std::string context_menu_request_json(const ContextMenuRequest& request) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("requestId");
    w.string(request.request_id);
    w.key("x");
    w.i64(request.x);
    w.key("y");
    w.i64(request.y);
    w.key("suggestions");
    w.begin_array();
    for (const auto& s : request.menu.suggestions) {
        w.begin_object();
        w.key("id");
        w.i64(s.id);
        w.key("label");
        w.string(s.label);
        w.end_object();
    }
    w.end_array();
    if (request.menu.add_to_dictionary_id) {
        w.key("addToDictionaryId");
        w.i64(*request.menu.add_to_dictionary_id);
    }
    w.end_object();
    return out;
}

ContextMenuBridge::ContextMenuBridge(ContextMenuTiming timing, EventEmitter emit)
    : timing_(std::move(timing)), emit_(std::move(emit)) {}

std::string ContextMenuBridge::open_request(std::int32_t x, std::int32_t y,
                                            FilteredContextMenu menu,
                                            ContextMenuHandlers handlers) {
    // fetch_add gives the value before the addition, so with `seq_` starting at 1 the first id is
    // cm_1, and concurrent callers get different ones.
    ContextMenuRequest request{"cm_" + std::to_string(seq_.fetch_add(1)), x, y, std::move(menu)};
    // Registered before the page hears of it, so an answer that comes back at once finds it.
    {
        std::lock_guard lock(mutex_);
        pending_[request.request_id] = Pending{std::move(handlers), false};
    }
    // Emitted with the lock released: an answer made inside the emitter locks the same
    // non-recursive mutex.
    if (emit_) emit_("native-context-menu", context_menu_request_json(request));
    const std::string id = request.request_id;
    // Neither wait is cancelled, so the bridge must outlive both; a task whose request has ended
    // finds no entry and does nothing.
    timing_.schedule(timing_.ack_wait, [this, id] { check_acknowledged(id); });
    timing_.schedule(timing_.release_wait, [this, id] { (void)select(id, std::nullopt); });
    return id;
}

void ContextMenuBridge::acknowledge(std::string_view request_id) {
    std::lock_guard lock(mutex_);
    if (auto it = pending_.find(request_id); it != pending_.end()) it->second.acknowledged = true;
}

bool ContextMenuBridge::select(std::string_view request_id,
                               std::optional<std::int32_t> command_id) {
    ContextMenuHandlers handlers;
    {
        // Taking the handlers out and erasing the entry in one hold lets just one of two racing
        // callers, say the page and the release timeout, reach `apply`.
        std::lock_guard lock(mutex_);
        auto it = pending_.find(request_id);
        if (it == pending_.end()) return false;
        handlers = std::move(it->second.handlers);
        pending_.erase(it);
    }
    if (handlers.apply) handlers.apply(command_id);
    return true;
}

std::size_t ContextMenuBridge::pending_count() {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

void ContextMenuBridge::check_acknowledged(const std::string& request_id) {
    // Reading the flag and ending an unacknowledged request happen in one hold of the lock, so
    // a choice arriving meanwhile cannot be overtaken by the native menu.
    std::function<void()> action;
    {
        std::lock_guard lock(mutex_);
        auto it = pending_.find(request_id);
        if (it == pending_.end()) return;
        if (it->second.acknowledged) {
            // Copied, not moved: the entry stays pending, and `apply` is still to come through
            // select.
            action = it->second.handlers.suppress;
        } else {
            // Erasing the entry makes a later select return false, so a late choice is not applied
            // on top of the native menu.
            action = std::move(it->second.handlers.show_native);
            pending_.erase(it);
        }
    }
    if (action) action();
}

// Never deleted, so the detached timer threads, which may sleep for 30 seconds, do not meet a
// destroyed bridge while the process exits.
ContextMenuBridge& context_menu_bridge() {
    static ContextMenuBridge* bridge = new ContextMenuBridge(
        ContextMenuTiming{kContextMenuAckWait, kContextMenuReleaseWait,
                          [](std::chrono::milliseconds delay, std::function<void()> task) {
                              // One thread per wait, so two per request, and each sleeps out its
                              // delay even when the choice came early.
                              std::thread([delay, task = std::move(task)] {
                                  std::this_thread::sleep_for(delay);
                                  task();
                              }).detach();
                          }},
        [](std::string_view name, std::string_view payload) { (void)emit(name, payload); });
    return *bridge;
}

std::vector<Command> context_menu_commands(ContextMenuBridge& bridge) {
    // The bridge has always worded a missing request id as the JSON reader does.
    return {
        command<MenuAckArgs>(
            {.name = "context_menu_ack", .needs_vault = false, .reader_wording = true},
            [&bridge](const CommandInput<MenuAckArgs>& in) -> CommandResult {
                bridge.acknowledge(in.args.request_id);
                return "null";
            }),
        command<MenuSelectArgs>(
            {.name = "context_menu_select", .needs_vault = false, .reader_wording = true},
            [&bridge](const CommandInput<MenuSelectArgs>& in) -> CommandResult {
                (void)bridge.select(in.args.request_id, in.args.command_id);
                // The answer is the same when the request had already ended; the page is not told
                // that its choice came too late.
                return "null";
            }),
    };
}

}  // namespace korvane::platform
