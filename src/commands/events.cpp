/*
 * Fans named events out to the registered sinks and counts, per event name, how many listens are
 * open. Sinks and counts share one process-wide record under one mutex, so calls may come from
 * different threads. The typed emitters build a payload and pass it to the hook they are given;
 * they reach the sinks only when that hook leads to `emit`.
 */
#include "commands/events.hpp"

#include <unicode/uchar.h>

#include <map>
#include <mutex>

#include "base/json/writer.hpp"
#include "base/text/utf8.hpp"
#include "commands/dispatcher.hpp"

namespace korvane {
namespace {

// The mutex guards every other member. It is not recursive, so code that holds it must not call
// back into a function that locks it.
struct Sinks {
    std::mutex mutex;
    std::map<int, EventSink> sinks;
    int next_id = 1;
    // Holds counts above zero only, so presence alone means "someone listens". `std::less<>` lets
    // a string_view be looked up without building a string.
    std::map<std::string, int, std::less<>> listeners;
};

Sinks& state() {
    static Sinks instance;
    return instance;
}

}  // namespace

// `decode_next` moves `i` past the character it reads, which is why the loop has no step of its
// own. "sync:done" passes; "sync.done" fails at the dot.
bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size();) {
        // An ill-formed sequence reads as U+FFFD, which is not alphanumeric.
        const char32_t cp = decode_next(name, i);
        if (cp < 0x80) {
            bool ok = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') ||
                      (cp >= '0' && cp <= '9') || cp == '-' || cp == '/' || cp == ':' || cp == '_';
            if (!ok) return false;
        } else if (!u_isalnum(static_cast<UChar32>(cp))) {
            return false;
        }
    }
    return true;
}

int add_event_sink(EventSink sink) {
    std::lock_guard lock(state().mutex);
    int id = state().next_id++;
    state().sinks.emplace(id, std::move(sink));
    return id;
}

// `emit` holds the same mutex while it calls sinks, so once this returns the sink is neither
// running there nor called again. An unknown id is ignored.
void remove_event_sink(int id) {
    std::lock_guard lock(state().mutex);
    state().sinks.erase(id);
}

Status emit(std::string_view name, std::string_view payload_json) {
    if (!is_valid_event_name(name))
        return fail(ErrorKind::Io, "illegal event name: " + std::string(name));
    // Sinks only queue the event for their host's loop, so holding the lock here is short.
    std::lock_guard lock(state().mutex);
    // Sinks run in id order, which is the order of registration. With none registered the event is
    // dropped and the call still succeeds.
    for (auto& [id, sink] : state().sinks) sink(name, payload_json);
    return {};
}

// One path "a.md" without a full refresh gives {"paths":["a.md"],"fullRefresh":false}; no paths
// give an empty array.
std::string vault_fs_change_json(const std::vector<std::string>& paths, bool full_refresh) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("paths");
    w.begin_array();
    for (const std::string& path : paths) w.string(path);
    w.end_array();
    w.key("fullRefresh");
    w.boolean(full_refresh);
    w.end_object();
    return out;
}

void emit_vault_fs_change(const EventHook& to, const std::vector<std::string>& paths,
                          bool full_refresh) {
    if (to) to("vault-fs-change", vault_fs_change_json(paths, full_refresh));
}

// The text is plain, so it is quoted into a JSON string first; the sync section below is JSON
// already and passes through as it is.
void emit_vault_watch_error(const EventHook& to, std::string_view text) {
    if (to) to("vault-watch-error", json_quote(text));
}

void emit_sync_config_changed(const EventHook& to, std::string_view sync_section_json) {
    if (to) to("config:sync-changed", sync_section_json);
}

void emit_sync_started(const EventHook& to) {
    if (to) to("sync-started", "null");
}

void note_listen(std::string_view event) {
    std::lock_guard lock(state().mutex);
    auto it = state().listeners.find(event);
    if (it == state().listeners.end()) {
        state().listeners.emplace(std::string(event), 1);
    } else {
        ++it->second;
    }
}

// Two listens and one unlisten leave a count of 1; the next unlisten removes the entry. An
// unlisten without a listen finds nothing, so no count goes below zero.
void note_unlisten(std::string_view event) {
    std::lock_guard lock(state().mutex);
    auto it = state().listeners.find(event);
    if (it != state().listeners.end() && --it->second <= 0) state().listeners.erase(it);
}

bool has_listener(std::string_view event) {
    std::lock_guard lock(state().mutex);
    return state().listeners.contains(event);
}

// Forgets the counts but leaves the sinks registered. An unlisten that arrives afterwards is
// ignored.
void clear_listeners() {
    std::lock_guard lock(state().mutex);
    state().listeners.clear();
}

}  // namespace korvane
