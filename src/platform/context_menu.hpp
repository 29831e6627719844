// The bridge between the web view's native context menu and the page's own menu: the spelling
// suggestions of a request go to the page as `native-context-menu`, the page acknowledges at
// once and reports the choice later, and the host then carries the choice out on the web view.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command.hpp"

namespace korvane::platform {

inline constexpr std::size_t kMaxSpellingSuggestions = 5;
inline constexpr std::chrono::milliseconds kContextMenuAckWait{200};
inline constexpr std::chrono::milliseconds kContextMenuReleaseWait{30000};

struct NativeMenuItem {
    std::string name;
    std::string label;
    std::int32_t command_id = 0;
};

struct ContextMenuSuggestion {
    std::string label;
    std::int32_t id = 0;
};

struct FilteredContextMenu {
    std::vector<ContextMenuSuggestion> suggestions;  // at most five, in menu order
    std::optional<std::int32_t> add_to_dictionary_id;
};

// Suggestions are items whose name starts with "spellcheck", the dictionary item one whose name
// contains "addtodictionary" (the last such wins); names compare in ASCII lower case.
FilteredContextMenu filter_context_menu_items(std::span<const NativeMenuItem> items);

struct ContextMenuRequest {
    std::string request_id;
    std::int32_t x = 0;
    std::int32_t y = 0;
    FilteredContextMenu menu;
};
// The event payload; `addToDictionaryId` is left out when there is no such item.
std::string context_menu_request_json(const ContextMenuRequest& request);

// What the host does when a request ends; exactly one of the three runs, at most once, on
// whichever thread ended the request (the host moves it to its own loop).
struct ContextMenuHandlers {
    // The page's choice: a command id to carry out, or none when its menu closed (or the page
    // never chose in time).
    std::function<void(std::optional<std::int32_t>)> apply;
    // The page did not acknowledge in time: the native menu is to be shown after all.
    std::function<void()> show_native;
    // The page acknowledged in time: its own menu stands, the native one stays hidden. Called
    // in addition to `apply`, which follows later.
    std::function<void()> suppress;
};

struct ContextMenuTiming {
    std::chrono::milliseconds ack_wait = kContextMenuAckWait;
    std::chrono::milliseconds release_wait = kContextMenuReleaseWait;
    // Runs `task` once after `delay`, without blocking the caller.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> task)> schedule;
};

using EventEmitter = std::function<void(std::string_view name, std::string_view payload)>;

class ContextMenuBridge {
  public:
    ContextMenuBridge(ContextMenuTiming timing, EventEmitter emit);

    // Registers the request, then emits it, then starts both waits. Gives the request id
    // ("cm_1", "cm_2", ... within one bridge).
    std::string open_request(std::int32_t x, std::int32_t y, FilteredContextMenu menu,
                             ContextMenuHandlers handlers);
    // Marks a pending request as acknowledged; unknown ids change nothing.
    void acknowledge(std::string_view request_id);
    // Ends a pending request with the page's choice; false when it was no longer pending.
    bool select(std::string_view request_id, std::optional<std::int32_t> command_id);
    std::size_t pending_count();

  private:
    struct Pending {
        ContextMenuHandlers handlers;
        bool acknowledged = false;
    };
    void check_acknowledged(const std::string& request_id);

    ContextMenuTiming timing_;
    EventEmitter emit_;
    std::atomic<std::uint64_t> seq_{1};
    std::mutex mutex_;
    std::map<std::string, Pending, std::less<>> pending_;
};

// The process-wide bridge: real timers, events through `emit`. It lives until the process ends.
ContextMenuBridge& context_menu_bridge();

// `context_menu_ack` and `context_menu_select` over `bridge`.
std::vector<Command> context_menu_commands(ContextMenuBridge& bridge);

}  // namespace korvane::platform
