// The quick-capture shortcut: the accelerator syntax ("Ctrl+Alt+N": modifier names and one key
// joined by "+"), its parser with its error texts, and the registration that replaces the
// previous shortcut. The system-wide grab itself is the host's.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace korvane::platform {

inline constexpr unsigned kModCtrl = 1, kModAlt = 2, kModShift = 4, kModSuper = 8;

struct Accelerator {
    unsigned modifiers = 0;
    std::string key;  // the X key name, as "n", "F5", "space"
    friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Names compare without regard to ASCII case. The error is the parser's text.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

// The form keybinder and GTK read: "<Ctrl><Alt>n".
std::string gtk_accelerator(const Accelerator& accelerator);

// The system-wide grab.
struct ShortcutBackend {
    std::function<Status()> unregister_all;
    // Fails with the refusal's text (for example another program holds the keys).
    std::function<Status(const Accelerator&)> register_accelerator;
};

// Removes every shortcut of ours, then registers `shortcut` (trimmed) unless it is absent or
// blank. A parse or registration failure is `InvalidName` and leaves no shortcut.
Status register_quick_capture(std::optional<std::string_view> shortcut,
                              const ShortcutBackend& backend);

// For a host without system-wide keys (the loopback bridge): nothing is grabbed, but the
// shortcut is still parsed, so a bad one is refused with the parser's text.
ShortcutBackend parse_only_shortcut_backend();

// A key event of the registered shortcut: on the press, focus the window and emit
// "quick-capture"; a release does nothing.
void on_quick_capture_hotkey(bool pressed, const std::function<void()>& focus_main_window,
                             const std::function<void()>& emit_quick_capture);

}  // namespace korvane::platform
