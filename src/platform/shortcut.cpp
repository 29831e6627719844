/*
 * Parses shortcut text into modifier bits plus one key name, and swaps the registered shortcut
 * through functions that the backend supplies. Registration first clears the old shortcut, then
 * trims and parses the new text, and only a fully parsed accelerator reaches the backend. The
 * parser splits at plus signs and tries each token as a modifier before trying it as a key. Parser
 * and backend refusals end up in the same message.
 */
#include "platform/shortcut.hpp"

#include <array>
#include <utility>

#include "base/text/ascii.hpp"
#include "base/text/unicode.hpp"

namespace korvane::platform {
namespace {

// Expects text already in lower case. Several spellings share one bit, so "Ctrl+Control+N" is
// refused by the parser as a modifier given twice.
std::optional<unsigned> modifier(std::string_view lower) {
    static constexpr std::array<std::pair<std::string_view, unsigned>, 12> kNames{{
        {"ctrl", kModCtrl},
        {"control", kModCtrl},
        {"commandorcontrol", kModCtrl},
        {"cmdorctrl", kModCtrl},
        {"alt", kModAlt},
        {"option", kModAlt},
        {"altgr", kModAlt},
        {"shift", kModShift},
        {"super", kModSuper},
        {"meta", kModSuper},
        {"cmd", kModSuper},
        {"command", kModSuper},
    }};
    for (auto [name, bit] : kNames)
        if (lower == name) return bit;
    return std::nullopt;
}

std::optional<std::string> key_name(std::string_view token) {
    const std::string lower = ascii_lower(token);
    if (lower.size() == 1) {
        const char c = lower[0];
        // Letters come back in lower case, so "Ctrl+N" and "Ctrl+n" give equal accelerators.
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return lower;
        // There is no entry for '+', because the parser splits on it; that key has to be written
        // "plus".
        static constexpr std::array<std::pair<char, std::string_view>, 11> kPunct{{
            {'-', "minus"},
            {'=', "equal"},
            {',', "comma"},
            {'.', "period"},
            {'/', "slash"},
            {';', "semicolon"},
            {'\'', "apostrophe"},
            {'[', "bracketleft"},
            {']', "bracketright"},
            {'\\', "backslash"},
            {'`', "grave"},
        }};
        for (auto [ch, name] : kPunct)
            if (c == ch) return std::string(name);
        return std::nullopt;
    }
    // A lone "f" was already handled as a letter. At most two digits follow here, so n cannot
    // exceed 99, and no name in the table below is a short word starting with f that this branch
    // could hide.
    if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f') {
        int n = 0;
        for (std::size_t i = 1; i < lower.size(); ++i) {
            if (lower[i] < '0' || lower[i] > '9') return std::nullopt;
            n = n * 10 + (lower[i] - '0');
        }
        // "F24" gives 2 * 10 + 4 = 24 and is accepted, "F25" is out of range, and the leading-zero
        // test refuses "F05".
        if (lower[1] != '0' && n >= 1 && n <= 24) return "F" + std::to_string(n);
        return std::nullopt;
    }
    // The left side is lower case to match the lowered token; the right side keeps the exact case
    // of the X key names.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kNamed{{
        {"space", "space"},
        {"enter", "Return"},
        {"return", "Return"},
        {"tab", "Tab"},
        {"escape", "Escape"},
        {"esc", "Escape"},
        {"backspace", "BackSpace"},
        {"delete", "Delete"},
        {"del", "Delete"},
        {"insert", "Insert"},
        {"home", "Home"},
        {"end", "End"},
        {"pageup", "Page_Up"},
        {"pagedown", "Page_Down"},
        {"up", "Up"},
        {"down", "Down"},
        {"left", "Left"},
        {"right", "Right"},
        {"arrowup", "Up"},
        {"arrowdown", "Down"},
        {"arrowleft", "Left"},
        {"arrowright", "Right"},
        {"plus", "plus"},
        {"minus", "minus"},
        {"printscreen", "Print"},
        {"comma", "comma"},
    }};
    for (auto [name, key] : kNamed)
        if (lower == name) return std::string(key);
    return std::nullopt;
}

}  // namespace

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
    if (text.empty()) return std::unexpected("empty accelerator");
    Accelerator accelerator;
    bool have_key = false;
    std::size_t start = 0;
    // For "Ctrl+Alt+N" the tokens start at 0, 5 and 9; the last finds no further plus and ends the
    // loop, leaving modifiers 1 | 2 = 3 and key "n".
    while (true) {
        const std::size_t plus = text.find('+', start);
        const std::string_view token =
            unicode::trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
        // Catches "Ctrl++N" and also a trailing plus: start then equals the text's length, for
        // which substr gives an empty view instead of throwing.
        if (token.empty())
            return std::unexpected("Found empty token while parsing hotkey: " + std::string(text));
        // Tested before the token is classified, so a modifier after the key, as in "N+Ctrl", is
        // refused as well.
        if (have_key)
            return std::unexpected("the key must come last: “" + accelerator.key +
                                   "” is followed by “" + std::string(token) + "”");
        if (auto bit = modifier(ascii_lower(token))) {
            if (accelerator.modifiers & *bit)
                return std::unexpected("modifier “" + std::string(token) + "” given twice");
            accelerator.modifiers |= *bit;
        } else if (auto key = key_name(token)) {
            accelerator.key = std::move(*key);
            have_key = true;
        } else {
            return std::unexpected("unknown key “" + std::string(token) + "”");
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    if (!have_key) return std::unexpected("no key after the modifiers");
    if (accelerator.modifiers == 0)
        return std::unexpected("a global shortcut needs at least one modifier");
    return accelerator;
}

// The order of the output is fixed whatever order was typed: "Shift+Ctrl+F5" becomes
// "<Ctrl><Shift>F5".
std::string gtk_accelerator(const Accelerator& accelerator) {
    std::string out;
    if (accelerator.modifiers & kModCtrl) out += "<Ctrl>";
    if (accelerator.modifiers & kModAlt) out += "<Alt>";
    if (accelerator.modifiers & kModShift) out += "<Shift>";
    if (accelerator.modifiers & kModSuper) out += "<Super>";
    return out + accelerator.key;
}

Status register_quick_capture(std::optional<std::string_view> shortcut,
                              const ShortcutBackend& backend) {
    // Removal comes first, so an absent or blank shortcut amounts to clearing the old one. If the
    // removal fails, nothing new is tried.
    if (auto removed = backend.unregister_all(); !removed)
        return fail(ErrorKind::Io, removed.error().detail);
    if (!shortcut) return {};
    const std::string_view text = unicode::trim(*shortcut);
    if (text.empty()) return {};
    // Every refusal becomes InvalidName, whatever kind of error the backend gave; only its detail
    // text is kept.
    auto refused = [text](std::string_view why) {
        return fail(ErrorKind::InvalidName,
                    "Could not register \u201c" + std::string(text) +
                        "\u201d (already in use or invalid): " + std::string(why));
    };
    auto accelerator = parse_accelerator(text);
    if (!accelerator) return refused(accelerator.error());
    if (auto registered = backend.register_accelerator(*accelerator); !registered)
        return refused(registered.error().detail);
    return {};
}

ShortcutBackend parse_only_shortcut_backend() {
    return {[]() -> Status { return {}; }, [](const Accelerator&) -> Status { return {}; }};
}

void on_quick_capture_hotkey(bool pressed, const std::function<void()>& focus_main_window,
                             const std::function<void()>& emit_quick_capture) {
    if (!pressed) return;
    // Both functions are called without a test for emptiness, so the caller must supply both. The
    // window is focused before the event goes out.
    focus_main_window();
    emit_quick_capture();
}

}  // namespace korvane::platform
