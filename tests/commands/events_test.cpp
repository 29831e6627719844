/*
 * Checks the event bus: which names may be emitted, what payload text reaches the sinks, and how
 * listeners are counted by event name. Sinks and counts are reached through free functions and
 * outlive a single test, so a sink is registered only for the life of a Recorder, and the listener
 * test clears the counts before it starts.
 */
#include "commands/events.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace korvane {
namespace {

// The sink holds `this`, so a Recorder must stay where it was built. Names and payloads are copied
// because the views need not outlive the call.
struct Recorder {
    Recorder() {
        id = add_event_sink([this](std::string_view name, std::string_view payload) {
            events.emplace_back(std::string(name), std::string(payload));
        });
    }
    ~Recorder() { remove_event_sink(id); }
    int id;
    std::vector<std::pair<std::string, std::string>> events;
};

TEST(Events, NamesOfLettersDigitsAndPunctuationOnly) {
    for (const char* ok : {"vault-fs-change", "config:sync-changed", "tray:new-note", "a/b_c",
                           "sync-started", "résumé", "\xE4\xBA\x8B\xE4\xBB\xB6"})
        EXPECT_TRUE(is_valid_event_name(ok)) << ok;
    // The last two are ill-formed UTF-8: 0xFF can start no sequence, and 0xC3 needs a following
    // byte.
    for (const char* bad : {"", "a b", "a.b", "x'y", "a\"", "tab\t", "\xFF", "\xC3"})
        EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

TEST(Events, EmittersAndTheirPayloads) {
    Recorder recorder;
    emit_vault_fs_change(emit, {}, true);
    emit_vault_fs_change(emit, {"a.md", "dir/\"q\".md"}, false);
    emit_vault_watch_error(emit, "Failed to watch vault \"v\": gone");
    emit_sync_started(emit);
    emit_sync_config_changed(
        emit, R"({"target":null,"intervalMinutes":0,"lastSyncedAt":null,"boundVaultId":null})");
    emit_sync_started(EventHook{});  // an unset hook sends nothing
    // The refused name must also leave no record, as must the unset hook: only five events are
    // expected.
    EXPECT_FALSE(emit("bad name", "null"));
    const decltype(recorder.events) expected = {
        {"vault-fs-change", R"({"paths":[],"fullRefresh":true})"},
        {"vault-fs-change", R"({"paths":["a.md","dir/\"q\".md"],"fullRefresh":false})"},
        {"vault-watch-error", R"("Failed to watch vault \"v\": gone")"},
        {"sync-started", "null"},
        {"config:sync-changed",
         R"({"target":null,"intervalMinutes":0,"lastSyncedAt":null,"boundVaultId":null})"},
    };
    EXPECT_EQ(recorder.events, expected);
}

TEST(Events, EmitFromAnyThreadWithoutSinks) {
    std::thread([] { EXPECT_TRUE(emit("sync-started", "null")); }).join();
}

TEST(Events, ListenersAreCountedPerEvent) {
    clear_listeners();
    EXPECT_FALSE(has_listener("close-requested"));
    note_listen("close-requested");
    note_listen("close-requested");
    note_unlisten("close-requested");
    EXPECT_TRUE(has_listener("close-requested"));
    note_unlisten("close-requested");
    // Two listens and two unlistens already reach zero; this surplus one must not make the event
    // look listened to.
    note_unlisten("close-requested");
    EXPECT_FALSE(has_listener("close-requested"));
}

}  // namespace
}  // namespace korvane
