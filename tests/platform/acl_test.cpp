/*
 * Pins the generated table of granted commands and the functions that decide by it. check_command
 * takes the context, a command and its caller, and check_open_url takes the context and an
 * address; both return nullopt to allow and a message to refuse, so an expected nullopt means
 * permission. The counts are exact, so a change to the grants or the application settings has to
 * be carried over into these tests. The glob matcher is tested apart from the table, on plain
 * strings.
 */
#include "platform/acl.hpp"

#include <gtest/gtest.h>

#include <map>
#include <numeric>

namespace korvane::platform {
namespace {

const AppContext& ctx() {
    return generated_context();
}
// The caller the grants are written for: the window labelled main, showing the application's own
// pages. Later checks change one of the two fields at a time.
constexpr CallOrigin kMain{"main", true};

TEST(GrantTable, HoldsTheResolvedCapability) {
    EXPECT_EQ(ctx().grants.size(), 108u);
    // Adds up the grants of the rows. The total exceeds the 108 rows by two because is_maximized
    // and is_visible are each granted twice: 106 + 2 * 2 = 110.
    int total =
        std::accumulate(ctx().grants.begin(), ctx().grants.end(), 0,
                        [](int sum, const CommandGrantRow& row) { return sum + row.grants; });
    EXPECT_EQ(total, 110);
    EXPECT_EQ(grant_count(ctx(), "plugin:window|is_maximized"), 2);
    EXPECT_EQ(grant_count(ctx(), "plugin:window|is_visible"), 2);
    EXPECT_EQ(grant_count(ctx(), "plugin:window|show"), 1);
    EXPECT_EQ(ctx().permission_manifests, 15);
    EXPECT_EQ(ctx().permission_count, 365);
}

TEST(GrantTable, CountsPerPlugin) {
    std::map<std::string, int> per_plugin;
    for (const auto& row : ctx().grants) {
        // Cuts off the seven characters of "plugin:", then keeps what precedes the bar:
        // "plugin:window|show" gives "window". substr throws on a name shorter than seven
        // characters.
        auto name = row.command.substr(7);
        per_plugin[std::string(name.substr(0, name.find('|')))]++;
        EXPECT_EQ(row.window_pattern, "main");
    }
    // These numbers add up to the 108 rows expected above, so a new grant changes both places.
    const std::map<std::string, int> expected = {
        {"app", 8},  {"dialog", 3},    {"event", 4}, {"image", 5},   {"menu", 22},  {"opener", 2},
        {"path", 8}, {"resources", 1}, {"tray", 12}, {"webview", 5}, {"window", 38}};
    EXPECT_EQ(per_plugin, expected);
}

TEST(CommandCheck, AllowsAndRefusesBuiltins) {
    const char* allowed[] = {"plugin:window|minimize",
                             "plugin:window|toggle_maximize",
                             "plugin:window|close",
                             "plugin:window|hide",
                             "plugin:window|show",
                             "plugin:window|set_focus",
                             "plugin:window|destroy",
                             "plugin:window|set_background_color",
                             "plugin:window|is_maximized",
                             "plugin:window|internal_toggle_maximize",
                             "plugin:window|start_dragging",
                             "plugin:event|listen",
                             "plugin:event|unlisten",
                             "plugin:dialog|open",
                             "plugin:path|resolve_directory",
                             "plugin:opener|open_url",
                             "plugin:webview|set_webview_background_color",
                             "plugin:app|shell_version"};
    for (const char* cmd : allowed)
        EXPECT_EQ(check_command(ctx(), cmd, kMain), std::nullopt) << cmd;

    // Several ways to miss the table: a command without a grant in a plugin that has others
    // (set_title), a plugin with no rows (log), a different letter case (Show) and an invented
    // name. The message is the same for them all.
    const char* refused[] = {"plugin:window|unmaximize",
                             "plugin:window|set_title",
                             "plugin:window|set_size",
                             "plugin:window|start_resize_dragging",
                             "plugin:global-shortcut|register",
                             "plugin:log|log",
                             "plugin:window-state|save_window_state",
                             "plugin:window-state|restore_state",
                             "plugin:opener|open_path",
                             "plugin:app|default_window_icon",
                             "plugin:webview|print",
                             "plugin:window|Show",
                             "plugin:nothing|at_all"};
    // Comparing an empty optional with a string gives false, so a command that was wrongly allowed
    // fails the check and nothing is dereferenced.
    for (const char* cmd : refused)
        EXPECT_EQ(check_command(ctx(), cmd, kMain),
                  "Command " + std::string(cmd) + " not allowed by ACL")
            << cmd;
}

TEST(CommandCheck, OnlyTheMainWindowsOwnPages) {
    // The same command is allowed for kMain, so here the window label alone causes the refusal.
    EXPECT_EQ(check_command(ctx(), "plugin:window|show", {"settings", true}),
              "Command plugin:window|show not allowed by ACL");
    // Here the label is right and only the origin of the page differs.
    EXPECT_EQ(check_command(ctx(), "plugin:window|show", {"main", false}),
              "Command plugin:window|show not allowed by ACL");
    // Own commands are never checked for the application's pages, whatever the window.
    EXPECT_EQ(check_command(ctx(), "note_read", kMain), std::nullopt);
    EXPECT_EQ(check_command(ctx(), "note_read", {"other", true}), std::nullopt);
    // For pages that are not the application's own, even its own commands go through the check,
    // and note_read has no grant.
    EXPECT_EQ(check_command(ctx(), "note_read", {"main", false}),
              "Command note_read not allowed by ACL");
}

TEST(OpenerScope, AllowsMailTelephoneAndWebLinksOnly) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://example.com/a?b", true},    {"http://example.com", true},
        {"mailto:someone@example.com", true}, {"tel:+621234", true},
        {"HTTPS://EXAMPLE.COM", true},        {"file:///etc/passwd", false},
        {"ftp://example.com", false},         {"javascript:alert(1)", false},
        {"https:no-slashes", false},          {"", false},
    };
    for (const auto& c : cases) {
        auto refused = check_open_url(ctx(), c.url);
        if (c.allowed) {
            EXPECT_EQ(refused, std::nullopt) << c.url;
        } else {
            EXPECT_EQ(refused, "Not allowed to open url " + std::string(c.url)) << c.url;
        }
    }
    // Must hold before elements 0 and 3 are read.
    ASSERT_EQ(ctx().global_scopes.size(), 4u);
    EXPECT_EQ(ctx().global_scopes[0].url_pattern, "mailto:*");
    EXPECT_EQ(ctx().global_scopes[3].url_pattern, "https://*");
}

TEST(Glob, MatchesStarsAndSingles) {
    EXPECT_TRUE(glob_match("main", "main"));
    // The pattern has to cover the whole text, so a matching beginning is not enough.
    EXPECT_FALSE(glob_match("main", "main2"));
    EXPECT_TRUE(glob_match("a*c", "abbbc"));
    // A star also matches nothing at all.
    EXPECT_TRUE(glob_match("a*", "a"));
    // The star can take "b", but the "d" after the final "c" is left over.
    EXPECT_FALSE(glob_match("a*c", "abcd"));
    // A question mark stands for one character.
    EXPECT_TRUE(glob_match("a?c", "abc"));
    EXPECT_TRUE(glob_match("*b*", "abc"));
}

TEST(AppContext, IdentityWindowAndPackage) {
    const auto& c = ctx();
    EXPECT_EQ(c.identity.identifier, "com.korvane.app");
    EXPECT_EQ(c.identity.e2e_identifier, "com.korvane.app.e2e");
    EXPECT_EQ(c.identity.e2e_identifier.size(), 19u);
    EXPECT_EQ(c.identity.version, "0.24.0");
    // The same version as the identity's text, held as numbers: 0.24.0 is 0, 24 and 0.
    EXPECT_EQ(c.package.version.major, 0u);
    EXPECT_EQ(c.package.version.minor, 24u);
    EXPECT_EQ(c.package.version.patch, 0u);
    EXPECT_TRUE(c.package.version.pre_release.empty());
    EXPECT_EQ(c.package.description.size(), 74u);
    // The three UTF-8 bytes of an em dash. The size of 74 counts bytes, so the dash takes up three
    // of them.
    EXPECT_NE(c.package.description.find("\xE2\x80\x94"), std::string_view::npos);
    EXPECT_TRUE(c.package.authors.empty());
    EXPECT_EQ(c.window.label, "main");
    EXPECT_EQ(c.window.title, "Korvane");
    EXPECT_EQ(c.window.width, 1280);
    EXPECT_EQ(c.window.height, 840);
    EXPECT_EQ(c.window.min_width, 360);
    EXPECT_EQ(c.window.min_height, 500);
    EXPECT_TRUE(c.window.center);
    // The window is configured to start hidden; plugin:window|show, among the grants checked
    // above, lets the page bring it up.
    EXPECT_FALSE(c.window.visible);
    // With no system title bar, moving and closing the window can come from the page through
    // start_dragging, minimize and close, which are granted above.
    EXPECT_FALSE(c.window.decorations);
    EXPECT_FALSE(c.window.incognito);
    EXPECT_EQ(c.window.background, (std::array<std::uint8_t, 4>{15, 15, 14, 255}));
}

}  // namespace
}  // namespace korvane::platform
