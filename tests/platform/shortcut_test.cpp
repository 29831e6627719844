/*
 * Checks the path of a shortcut from text to key grab: parsing, the GTK spelling, registration
 * through a backend, and the reaction to the key press. Registration drops the old grab first,
 * then trims and parses the text, and asks for the new grab only when a key was given. `FakeGrab`
 * stands in for the desktop and logs the calls, so the tests can check their order as well as the
 * returned errors.
 */
#include "platform/shortcut.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace korvane::platform {
namespace {

TEST(Accelerator, ParsesModifiersAndOneKey) {
    // The GTK text lists modifiers in a fixed order, not as typed: "Super+Alt+ArrowUp" becomes
    // "<Alt><Super>Up". Aliases and letter case fold together, and spaces around the plus signs
    // are ignored.
    struct Case {
        const char* text;
        const char* gtk;
    } cases[] = {
        {"Ctrl+Alt+N", "<Ctrl><Alt>n"},       {"control + shift + f12", "<Ctrl><Shift>F12"},
        {"CmdOrCtrl+Space", "<Ctrl>space"},   {"Super+Alt+ArrowUp", "<Alt><Super>Up"},
        {"Shift+Alt+/", "<Alt><Shift>slash"}, {"Ctrl+Plus", "<Ctrl>plus"},
        {"Meta+Enter", "<Super>Return"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_accelerator(c.text);
        // The assertion has to end the test on failure, because the next line dereferences the
        // result.
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(gtk_accelerator(*parsed), c.gtk);
    }
}

TEST(Accelerator, ErrorTexts) {
    // Text is split at each plus sign, so "Ctrl++N" holds an empty token and the plus key must be
    // spelled "Plus". In "Ctrl+N+M" the accepted key is reported in its parsed form, "n", while
    // the token after it is quoted as typed.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"Ctrl+Alt", "no key after the modifiers"},
        {"Ctrl++N", "Found empty token while parsing hotkey: Ctrl++N"},
        {"Ctrl+Alt+", "Found empty token while parsing hotkey: Ctrl+Alt+"},
        {"Ctrl+Hyper+N", "unknown key \u201cHyper\u201d"},
        {"Ctrl+F25", "unknown key \u201cF25\u201d"},
        {"Ctrl+F01", "unknown key \u201cF01\u201d"},
        {"Ctrl+N+M", "the key must come last: \u201cn\u201d is followed by \u201cM\u201d"},
        {"Ctrl+N+Alt", "the key must come last: \u201cn\u201d is followed by \u201cAlt\u201d"},
        {"Ctrl+Control+N", "modifier \u201cControl\u201d given twice"},
        {"N", "a global shortcut needs at least one modifier"},
        {"", "empty accelerator"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_accelerator(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error(), c.error) << c.text;
    }
}

// A grab that records what it was asked and can refuse.
struct FakeGrab {
    std::vector<std::string> calls;
    bool refuse = false, fail_unregister = false;
    // The callbacks hold a pointer to this object, so it must outlive the backend it returns.
    ShortcutBackend backend() {
        return {[this]() -> Status {
                    calls.push_back("unregister");
                    // The attempt is logged before it fails, whereas a refused registration below
                    // leaves no entry in `calls`.
                    if (fail_unregister) return fail(ErrorKind::Io, "grab lost");
                    return {};
                },
                [this](const Accelerator& a) -> Status {
                    if (refuse) return fail(ErrorKind::Io, "BadAccess: the keys are taken");
                    calls.push_back("register " + gtk_accelerator(a));
                    return {};
                }};
    }
};

TEST(QuickCaptureRegistration, ReplacesTheOldShortcut) {
    FakeGrab grab;
    // Trimming covers the ideographic space U+3000 too, not just ASCII blanks.
    EXPECT_TRUE(register_quick_capture("  Ctrl+Alt+N\u3000", grab.backend()));
    EXPECT_TRUE(register_quick_capture(std::nullopt, grab.backend()));
    EXPECT_TRUE(register_quick_capture(" \t", grab.backend()));
    // Each of the three calls starts with an unregister. No text and blank text both stop there,
    // which is how a shortcut is switched off.
    EXPECT_EQ(grab.calls, (std::vector<std::string>{"unregister", "register <Ctrl><Alt>n",
                                                    "unregister", "unregister"}));
}

TEST(QuickCaptureRegistration, Failures) {
    FakeGrab grab;
    auto bad = register_quick_capture(" Ctrl+Nope ", grab.backend());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, ErrorKind::InvalidName);
    EXPECT_EQ(bad.error().detail,
              "Could not register \u201cCtrl+Nope\u201d (already in use or invalid): unknown key "
              "\u201cNope\u201d");
    // The old grab is given up even though the new text turns out to be unusable.
    EXPECT_EQ(grab.calls, (std::vector<std::string>{"unregister"}));

    grab.refuse = true;
    auto taken = register_quick_capture("Ctrl+Alt+N ", grab.backend());
    ASSERT_FALSE(taken);
    // The backend reported `Io`, but a refused grab comes back as `InvalidName`, the same kind as
    // a parse error, with the backend's text at the end of the message.
    EXPECT_EQ(taken.error().kind, ErrorKind::InvalidName);
    EXPECT_EQ(taken.error().detail,
              "Could not register \u201cCtrl+Alt+N\u201d (already in use or invalid): BadAccess: "
              "the keys are taken");

    grab.fail_unregister = true;
    // `refuse` is still set, yet the error is "grab lost": a failed unregister ends the call
    // before the new grab is tried, and its kind and text pass through unchanged.
    auto lost = register_quick_capture("Ctrl+Alt+N", grab.backend());
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().kind, ErrorKind::Io);
    EXPECT_EQ(lost.error().detail, "grab lost");
}

TEST(QuickCaptureHotkey, OnlyThePressActs) {
    std::string calls;
    auto focus = [&] { calls += "focus "; };
    auto emit = [&] { calls += "emit "; };
    // The false argument is a key release and adds nothing, so one press and release gives a
    // single "focus emit".
    on_quick_capture_hotkey(false, focus, emit);
    on_quick_capture_hotkey(true, focus, emit);
    EXPECT_EQ(calls, "focus emit ");
}

}  // namespace
}  // namespace korvane::platform
