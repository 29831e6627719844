/*
 * Exercises the stored configuration from its JSON text up to the commands that load and save it.
 * A document goes through strict reading, then through section-by-section salvage if that fails,
 * then through repair of out-of-range values, and saving writes the repaired form to config.json.
 * Tests that touch files use a temporary folder of their own, which run_config hands to the
 * commands in place of the real lookup. Standard error capture, the configuration lock and
 * XDG_CONFIG_HOME belong to the whole process, so the tests using them put them back before they
 * end.
 */
#include "config/config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/commands.hpp"
#include "support/privileges.hpp"
#include "support/temp_folder.hpp"

namespace korvane {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using TempDir = korvane::testing::TempFolder;
using korvane::testing::read_file;
using korvane::testing::set_immutable;
using korvane::testing::write_file;

// Runs one configuration command over the folder `dir`, as the dispatcher would.
CommandResult run_config(const fs::path& dir, std::string_view name, std::string args,
                         const DesktopHooks& hooks = {}) {
    // The second argument replaces the lookup of the application's data folder. It captures `dir`
    // by value, so the commands hold their own copy of the path. ConfigRegistration below leaves
    // the argument out to test the real lookup.
    const std::vector<Command> commands =
        config_commands(hooks, [dir] { return Result<fs::path>(dir); });
    return testing::run(commands, name, VaultServices{}, std::move(args));
}

// GoogleTest's ASSERT macros return without a value and so cannot be used here. A text that does
// not parse is recorded as a failure, and the caller carries on with an empty value.
json::Value parse(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : json::Value();
}

// The exact bytes of a saved default configuration: two-space indent, fixed member order, `[]` and
// `{}` for empty containers, `1.0` rather than `1`, and no newline after the last brace. A new
// member or a changed default has to be entered here too, because tests compare whole files with
// this text.
const char* const kDefaultDocument = R"({
  "version": 1,
  "vault": null,
  "theme": {
    "mode": "auto",
    "id": "onyx",
    "accent": "default",
    "emojiStyle": "colour"
  },
  "editor": {
    "fontFamily": "newsreader",
    "fontSize": 17,
    "wordWrap": true,
    "autosaveMs": 600,
    "dailyNoteFolder": "Daily",
    "dailyNoteTemplate": "daily-reflection",
    "spellcheck": true,
    "typewriterScroll": false,
    "focusParagraph": false,
    "blockSpacing": 1.0,
    "mobileToolbar": true,
    "pageStyle": "plain",
    "inkColors": []
  },
  "ui": {
    "sidebarWidth": 260,
    "sidebarCollapsed": false,
    "expandedFolders": [],
    "lastNote": null,
    "lastFolder": null,
    "recentCommands": [],
    "pinnedNotes": [],
    "recentNotes": [],
    "openTabs": [],
    "fontFamily": "hanken-grotesk",
    "categories": [],
    "powerUserMode": false,
    "homeHintDismissed": false,
    "language": "system"
  },
  "behavior": {
    "closeToTray": false,
    "quickCaptureEnabled": true,
    "quickCaptureShortcut": "Ctrl+Alt+N",
    "checkUpdates": true,
    "autoBackupDir": null,
    "autoBackupDays": 0,
    "lastAutoBackup": null,
    "dailyWordGoal": 0,
    "focusMinutes": 25,
    "breakMinutes": 5,
    "startupView": "last_session",
    "startupSpecificNote": null,
    "newTabAction": "dashboard",
    "dashboardViewMode": "cards",
    "dashboardSortBy": "updated",
    "dashboardSortOrder": "desc",
    "dashboardGroupBy": "category",
    "dashboardCollapsed": []
  },
  "writing": {
    "days": {}
  },
  "sync": {
    "target": null,
    "intervalMinutes": 0,
    "lastSyncedAt": null,
    "boundVaultId": null
  }
})";

// Lists what an interrupted or untidy write would leave behind. The folder must exist, since this
// form of directory_iterator throws when it cannot open it.
std::vector<std::string> temp_files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".tmp")) names.push_back(name);
    }
    return names;
}

TEST(ConfigWrite, DefaultDocumentBytesAndReply) {
    TempDir tmp;
    // Neither level exists yet, so saving has to create both folders before it can write the file.
    const fs::path dir = tmp.path() / "nested" / "com.korvane.app";
    ASSERT_TRUE(save_config(dir, default_app_config()));
    EXPECT_EQ(read_file(dir / "config.json"), kDefaultDocument);
    EXPECT_TRUE(temp_files(dir).empty());

    const std::string reply = write_config_reply(default_app_config(), true);
    EXPECT_THAT(reply, StartsWith(R"({"config":{"version":1,"vault":null,"theme":{"mode":"auto")"));
    EXPECT_THAT(reply, HasSubstr(R"("blockSpacing":1.0,)"));
    EXPECT_THAT(reply, ::testing::EndsWith(R"("boundVaultId":null}},"wasReset":true})"));
    // The reply is the compact form. This check works because no default string contains a space;
    // a default that did would fail here without the layout being wrong.
    EXPECT_EQ(reply.find_first_of(" \n"), std::string::npos);
}

TEST(ConfigWrite, ValuesAndLayout) {
    AppConfig config;
    config.editor.ink_colors = {"#ffaa00", "#00bbcc"};
    config.editor.block_spacing = 0.75;
    config.ui.categories = {"Catatan harian", "🌱 ide"};
    // A real line break and real quotes in the value, which must come out escaped so that the
    // member stays on one line of the file.
    config.ui.last_note = "a\n\"b\".md";
    // Given newest first, but `days` is a std::map keyed by the date text, so the document lists
    // 2024-01-05 before 2024-01-06.
    config.writing.days = {{"2024-01-06", 10}, {"2024-01-05", 3}};
    config.sync.target = WebdavTarget{"https://dav.example/", "me"};
    const std::string doc = write_config_document(config);

    EXPECT_THAT(doc, HasSubstr("    \"blockSpacing\": 0.75,\n"));
    EXPECT_THAT(doc,
                HasSubstr("    \"inkColors\": [\n      \"#ffaa00\",\n      \"#00bbcc\"\n    ]\n"));
    EXPECT_THAT(doc, HasSubstr("\"categories\": [\n      \"Catatan harian\",\n      \"🌱 ide\"\n"));
    EXPECT_THAT(doc, HasSubstr(R"("lastNote": "a\n\"b\".md",)"));
    EXPECT_THAT(doc,
                HasSubstr("    \"days\": {\n      \"2024-01-05\": 3,\n      \"2024-01-06\": 10\n"));
    // The target's variant is stored as a `kind` member placed ahead of the variant's own members.
    EXPECT_THAT(doc, HasSubstr("    \"target\": {\n      \"kind\": \"webdav\",\n      \"url\": "
                               "\"https://dav.example/\",\n      \"username\": \"me\"\n    },\n"));
    EXPECT_EQ(doc.find('\r'), std::string::npos);
    EXPECT_EQ(doc.back(), '}');
}

// One record value per row, placed at `path` inside an otherwise empty document; the message of
// the text form (without its position) and of the parsed-value form.
struct MessageCase {
    const char* doc;
    const char* text_message;
    const char* value_message;  // nullptr when the parsed-value form reads it fine
};

const MessageCase kMessageCases[] = {
    {R"({"version":-1})", "invalid value: integer `-1`, expected u32", nullptr},
    {R"({"version":"1"})", R"(invalid type: string "1", expected u32)", nullptr},
    {R"({"version":1.5})", "invalid type: floating point `1.5`, expected u32", nullptr},
    {R"(5)", "invalid type: integer `5`, expected struct AppConfig", nullptr},
    {R"([1,null,{},{},{},{},{},{},0])", "trailing characters",
     "invalid length 9, expected fewer elements in array"},
    {R"({"vault":{"root":"/v"}})", "missing field `name`", nullptr},
    {R"({"vault":{"noteCount":1}})", "missing field `root`", nullptr},
    {R"({"vault":["/v"]})", "invalid length 1, expected struct VaultInfo with 4 elements", nullptr},
    {R"({"vault":true})", "invalid type: boolean `true`, expected struct VaultInfo", nullptr},
    {R"({"theme":null})", "invalid type: null, expected struct ThemeConfig", nullptr},
    {R"({"theme":{"emojiStyle":null}})", "invalid type: null, expected a string", nullptr},
    {R"({"editor":{"fontSize":65536}})", "invalid value: integer `65536`, expected u16", nullptr},
    {R"({"editor":{"fontSize":17.5}})", "invalid type: floating point `17.5`, expected u16",
     nullptr},
    {R"({"editor":{"fontSize":-1}})", "invalid value: integer `-1`, expected u16", nullptr},
    {R"({"editor":{"fontSize":null}})", "invalid type: null, expected u16", nullptr},
    {R"({"editor":{"autosaveMs":70000}})", "invalid value: integer `70000`, expected u16", nullptr},
    {R"({"editor":{"blockSpacing":"1"}})", R"(invalid type: string "1", expected f64)", nullptr},
    {R"({"editor":{"blockSpacing":null}})", "invalid type: null, expected f64", nullptr},
    {R"({"editor":{"wordWrap":1}})", "invalid type: integer `1`, expected a boolean", nullptr},
    {R"({"editor":{"fontFamily":null}})", "invalid type: null, expected a string", nullptr},
    {R"({"editor":{"inkColors":null}})", "invalid type: null, expected a sequence", nullptr},
    {R"({"editor":{"inkColors":[1]}})", "invalid type: integer `1`, expected a string", nullptr},
    {R"({"editor":"x"})", R"(invalid type: string "x", expected struct EditorConfig)", nullptr},
    {R"({"editor":["a",1,true,1,"","",true,true,true,1,true,"",[],0]})", "trailing characters",
     "invalid length 14, expected fewer elements in array"},
    {R"({"editor":{"fontSize":"x","autosaveMs":"y"}})", R"(invalid type: string "x", expected u16)",
     R"(invalid type: string "y", expected u16)"},
    {R"({"ui":{"lastNote":5}})", "invalid type: integer `5`, expected a string", nullptr},
    {R"({"ui":{"language":null}})", "invalid type: null, expected a string", nullptr},
    {R"({"ui":{"sidebarWidth":0.5}})", "invalid type: floating point `0.5`, expected u16", nullptr},
    {R"({"ui":{"sidebarCollapsed":0}})", "invalid type: integer `0`, expected a boolean", nullptr},
    {R"({"ui":{"openTabs":[{"path":"a"}]}})", "invalid type: map, expected a string", nullptr},
    {R"({"behavior":{"focusMinutes":25.0}})", "invalid type: floating point `25.0`, expected u16",
     nullptr},
    {R"({"behavior":{"dailyWordGoal":4294967296}})",
     "invalid value: integer `4294967296`, expected u32", nullptr},
    {R"({"behavior":{"closeToTray":"true"}})", R"(invalid type: string "true", expected a boolean)",
     nullptr},
    {R"({"behavior":{"focusMinutes":"x","breakMinutes":"y"}})",
     R"(invalid type: string "x", expected u16)", R"(invalid type: string "y", expected u16)"},
    {R"({"behavior":[true,1]})", "invalid type: integer `1`, expected a boolean", nullptr},
    {R"({"writing":{"days":null}})", "invalid type: null, expected a map", nullptr},
    {R"({"writing":{"days":[]}})", "invalid type: sequence, expected a map", nullptr},
    {R"({"writing":{"days":{"2024-01-05":-5}}})", "invalid value: integer `-5`, expected u32",
     nullptr},
    {R"({"writing":[{},1]})", "trailing characters",
     "invalid length 2, expected fewer elements in array"},
    {R"({"sync":null})", "invalid type: null, expected struct SyncConfig", nullptr},
    {R"({"sync":{"intervalMinutes":null}})", "invalid type: null, expected u32", nullptr},
    {R"({"sync":{"target":{"kind":"ftp"}}})",
     "unknown variant `ftp`, expected one of `localFolder`, `webdav`, `googleDrive`, `dropbox`, "
     "`korvaneCloud`",
     nullptr},
    {R"({"sync":{"target":{"kind":5}}})", "invalid type: integer `5`, expected variant identifier",
     nullptr},
    {R"({"sync":{"target":{"path":"/p"}}})", "missing field `kind`", nullptr},
    {R"({"sync":{"target":{"kind":"localFolder"}}})", "missing field `path`", nullptr},
    {R"({"sync":{"target":["webdav","https://d/"]}})",
     "invalid length 1, expected struct variant StoredSyncTarget::Webdav with 2 elements", nullptr},
    {R"({"sync":{"target":"x"}})",
     R"(invalid type: string "x", expected internally tagged enum StoredSyncTarget)", nullptr},
};

TEST(ConfigRead, MessagesInBothForms) {
    for (const MessageCase& c : kMessageCases) {
        SCOPED_TRACE(c.doc);
        auto text = deserialize_app_config(std::string_view(c.doc));
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error().message, c.text_message);
        // Only the text form knows positions. The column is left open here; the exact ones are
        // checked in SyntaxErrorsCarryPositions and in the salvage cases.
        EXPECT_THAT(text.error().text(), HasSubstr(" at line 1 column "));

        // The same document, first parsed into a generic value and then read from that, which is
        // the route on which a few messages differ.
        auto value = json::read_value<AppConfig>(parse(c.doc));
        ASSERT_FALSE(value.has_value());
        // A null value_message means that both forms share one message, not that the parsed form
        // succeeds: the assertion above requires an error for every row.
        const std::string expected = c.value_message ? c.value_message : c.text_message;
        EXPECT_EQ(value.error().message, expected);
        EXPECT_EQ(value.error().text(), expected);

        // The save command words the same reason as an invalid argument and saves nothing.
        TempDir tmp;
        // The document becomes the `config` member of the command's arguments, so the command has
        // to report the parsed-value wording, without a position.
        auto saved =
            run_config(tmp.path(), "app_config_save", "{\"config\":" + std::string(c.doc) + "}");
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(std::get<InvalidArgs>(saved.error()), (InvalidArgs{"config", expected}));
        EXPECT_FALSE(fs::exists(tmp.path() / "config.json"));
    }
}

TEST(ConfigRead, SyntaxErrorsCarryPositions) {
    // Lines and columns count from 1, except that an empty text fails at column 0. A byte-order
    // mark is not skipped and fails at its first byte. In the last case the second line starts
    // with a space, so `"ui"` fills columns 2 to 5 and the error points at its closing quote.
    const std::pair<const char*, const char*> cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{}\n{}", "trailing characters at line 2 column 1"},
        {"{\"ui\": {},\n \"ui\": {}}", "duplicate field `ui` at line 2 column 5"},
    };
    for (const auto& [doc, message] : cases) {
        auto read = deserialize_app_config(std::string_view(doc));
        ASSERT_FALSE(read.has_value()) << doc;
        EXPECT_EQ(read.error().text(), message);
    }
    // Nesting counts even inside a member the configuration does not know: 200 open arrays pass
    // the limit although their content would be skipped.
    const std::string deep = "{\"skipped\":" + std::string(200, '[') + std::string(200, ']') + "}";
    // Here only the message and the line are fixed; the column may vary. The documents are
    // std::string because `deep` is built at run time.
    const std::pair<std::string, const char*> prefixed[] = {
        {R"({"ui":{},})", "trailing comma"},    {R"({"ui":{} "editor":{}})", "expected `,` or `}`"},
        {R"({ui:{}})", "key must be a string"}, {R"({"ui":})", "expected value"},
        {deep, "recursion limit exceeded"},
    };
    for (const auto& [doc, message] : prefixed) {
        auto read = deserialize_app_config(doc);
        ASSERT_FALSE(read.has_value()) << doc;
        EXPECT_THAT(read.error().text(), StartsWith(std::string(message) + " at line 1 column "));
    }
}

TEST(ConfigRead, DefaultsLegacyValuesAndForms) {
    auto empty = deserialize_app_config(std::string_view("{}"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, default_app_config());
    // A section may also be an array, filling its members in declaration order and leaving the
    // rest at their defaults. `["inter",15]` sets the font family and size, and the autosave delay
    // stays at 600.
    auto arrays = deserialize_app_config(std::string_view(
        R"({"theme":[],"editor":["inter",15],"ui":[],"behavior":[true,false],"writing":[]})"));
    ASSERT_TRUE(arrays);
    EXPECT_EQ(arrays->editor.font_family, "inter");
    EXPECT_EQ(arrays->editor.font_size, 15);
    EXPECT_EQ(arrays->editor.autosave_ms, 600);
    EXPECT_TRUE(arrays->behavior.close_to_tray);
    EXPECT_FALSE(arrays->behavior.quick_capture_enabled);
    EXPECT_EQ(arrays->ui, UiConfig{});

    // Reading converts old spellings but repairs nothing: `emojiStyle` "system" becomes "colour",
    // while `accent` "system" stays and version 7 is kept. Unknown members are skipped, the
    // integer 1 is accepted for a floating-point member, and `kind` may come after the target's
    // other members. A day given twice keeps the later count, 25, because `days` is a map and not
    // a record with fixed fields.
    const char* doc = R"({"theme":{"accent":"system","emojiStyle":"system","extra":[1,{"a":2}]},
        "editor":{"blockSpacing":1,"CloseToTray":3},"version":7,
        "vault":{"root":"/v","name":"V","noteCount":3,"folderCount":1},
        "writing":{"days":{"2024-01-05":10,"2024-01-05":25}},
        "sync":{"target":{"vaultId":"v1","kind":"korvaneCloud","accountEmail":"a@b.c"}}})";
    // Both forms must give the same configuration for this document, so the checks run once on
    // each.
    for (auto read :
         {deserialize_app_config(std::string_view(doc)), json::read_value<AppConfig>(parse(doc))}) {
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(read->theme.emoji_style, "colour");
        EXPECT_EQ(read->theme.accent, "system");
        EXPECT_EQ(read->theme.mode, "auto");
        EXPECT_EQ(read->editor.block_spacing, 1.0);
        EXPECT_EQ(read->version, 7u);
        EXPECT_EQ(read->vault, (VaultInfo{"/v", "V", 3, 1}));
        EXPECT_EQ(read->writing.days.at("2024-01-05"), 25u);
        EXPECT_EQ(read->sync.target, SyncTarget(KorvaneCloudTarget{"a@b.c", "v1"}));
    }
    // A repeated record key is only visible in the text; the parsed form keeps the last value.
    const char* twice = R"({"editor":{"fontSize":13,"fontSize":14}})";
    EXPECT_EQ(deserialize_app_config(std::string_view(twice)).error().message,
              "duplicate field `fontSize`");
    EXPECT_EQ(json::read_value<AppConfig>(parse(twice))->editor.font_size, 14);
}

// ---- Loading ----

struct LoadOutcome {
    Result<LoadedConfig> loaded;
    std::string stderr_text;
};

// Runs load_config with standard error captured, so that a test can check the warning along with
// the result. The load has to finish before the captured text is fetched. GoogleTest allows one
// such capture at a time, so don't call this while another is open.
LoadOutcome load_capturing(const fs::path& dir) {
    ::testing::internal::CaptureStderr();
    auto loaded = load_config(dir);
    return {std::move(loaded), ::testing::internal::GetCapturedStderr()};
}

TEST(ConfigLoad, MissingFileGivesDefaultsQuietly) {
    TempDir tmp;
    auto [loaded, err] = load_capturing(tmp.path());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->config, default_app_config());
    EXPECT_FALSE(loaded->was_reset);
    EXPECT_EQ(err, "");
    // Loading defaults does not create the file; only saving does.
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(ConfigWrite, TheFileAndTheFoldersMadeForItAreTheUsersAlone) {
    TempDir tmp;
    const fs::path dir = tmp / "config" / "com.korvane.app";
    ASSERT_TRUE(save_config(dir, default_app_config()));
    // Both folders are checked because saving creates the parent as well, and each new level has
    // to be closed to other users.
    EXPECT_EQ(korvane::testing::mode_of(dir / "config.json"), 0600u);
    EXPECT_EQ(korvane::testing::mode_of(dir), 0700u);
    EXPECT_EQ(korvane::testing::mode_of(tmp / "config"), 0700u);
}

TEST(ConfigLoad, ValidFileIsNormalisedWithoutBackup) {
    TempDir tmp;
    // Every value has the right type and only the ranges are off, so this counts as a valid file:
    // version 0 is raised to 1 and font size 40 lowered to 32, with no warning, no reset and no
    // backup.
    write_file(tmp.path() / "config.json", R"({"version":0,"editor":{"fontSize":40}})");
    auto [loaded, err] = load_capturing(tmp.path());
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->was_reset);
    EXPECT_EQ(loaded->config.version, 1u);
    EXPECT_EQ(loaded->config.editor.font_size, 32);
    EXPECT_EQ(err, "");
    EXPECT_FALSE(fs::exists(tmp.path() / "config.json.bak"));
}

struct SalvageCase {
    const char* name;
    std::string file;
    std::string message;  // what follows "Failed to " on standard error
    // True when no section could be kept. A version alone is not enough: with `"version":5` and a
    // bad theme the result is a reset and the version goes back to 1. An explicit `"vault":null`
    // does count as kept.
    bool was_reset;
    std::function<void(const AppConfig&)> check;
};

TEST(ConfigLoad, BrokenFilesAreBackedUpAndSalvaged) {
    // Positions come from the strict read of the whole file, before salvage. For "repeated ui",
    // the first section ends at column 26, the comma is column 27 and the second `"ui"` fills 28
    // to 31, hence column 31. Salvage is more lenient than that read: it takes the later of two
    // sections, and a repeated unknown key inside `ui` does not stop `editor` from being kept.
    // Text that is not one JSON document, or not valid UTF-8, has nothing to salvage.
    const SalvageCase cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF{\"ui\":{\"sidebarWidth\":300}}",
         "parse config: expected value at line 1 column 1", true,
         [](const AppConfig& c) { EXPECT_EQ(c, default_app_config()); }},
        {"empty file", "", "parse config: EOF while parsing a value at line 1 column 0", true,
         [](const AppConfig&) {}},
        {"repeated ui", R"({"ui":{"sidebarWidth":300},"ui":{"sidebarWidth":400}})",
         "parse config: duplicate field `ui` at line 1 column 31", false,
         [](const AppConfig& c) { EXPECT_EQ(c.ui.sidebar_width, 400); }},
        {"one bad section",
         R"({"version":3,"ui":{"sidebarWidth":300},"editor":{"fontSize":"17","spellcheck":false}})",
         R"(parse config: invalid type: string "17", expected u16 at line 1 column 64)", false,
         [](const AppConfig& c) {
             // The version is kept because `ui` survived, and repair leaves 3 alone.
             EXPECT_EQ(c.version, 3u);
             EXPECT_EQ(c.ui.sidebar_width, 300);
             // A section is kept or dropped as a whole: the bad font size also discards the valid
             // `"spellcheck":false` beside it.
             EXPECT_EQ(c.editor, EditorConfig{});
         }},
        {"only a bad section", R"({"version":5,"theme":{"mode":1}})",
         "parse config: invalid type: integer `1`, expected a string at line 1 column 30", true,
         [](const AppConfig& c) { EXPECT_EQ(c.version, 1u); }},
        {"null vault counts", R"({"vault":null,"theme":{"mode":1},"version":0})",
         "parse config: invalid type: integer `1`, expected a string at line 1 column 31", false,
         [](const AppConfig& c) {
             // Not a reset to defaults: `vault` was kept, and repair then raised the stored
             // version 0 to 1.
             EXPECT_EQ(c.version, 1u);
             EXPECT_EQ(c.theme, ThemeConfig{});
         }},
        {"salvage normalises", R"({"editor":{"fontSize":99},"ui":{"x":1,"x":2,"language":5}})",
         "parse config: invalid type: integer `5`, expected a string at line 1 column 56", false,
         [](const AppConfig& c) { EXPECT_EQ(c.editor.font_size, 32); }},
        {"two documents", "{}{}", "parse config: trailing characters at line 1 column 3", true,
         [](const AppConfig&) {}},
        {"invalid UTF-8", "{\"ui\":{\"fontFamily\":\"\xFF\"}}",
         "read config: stream did not contain valid UTF-8", true, [](const AppConfig&) {}},
    };
    for (const SalvageCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        // An earlier backup is in the way on purpose. It must be replaced by the file that is
        // broken now.
        write_file(tmp.path() / "config.json.bak", "an older copy");
        write_file(tmp.path() / "config.json", c.file);
        auto [loaded, err] = load_capturing(tmp.path());
        ASSERT_TRUE(loaded);
        EXPECT_EQ(err, "Failed to " + c.message + ". Backing up to config.json.bak\n");
        EXPECT_EQ(loaded->was_reset, c.was_reset);
        c.check(loaded->config);
        // The backup has to be byte for byte the broken file, including the case that is not valid
        // UTF-8.
        EXPECT_EQ(read_file(tmp.path() / "config.json.bak"), c.file);
        EXPECT_EQ(read_file(tmp.path() / "config.json"), c.file);  // loading never writes it
        EXPECT_TRUE(temp_files(tmp.path()).empty());
    }
}

TEST(ConfigLoad, UnreadableFileWithoutBackupIsAnErrorNotDefaults) {
    // A folder named config.json cannot be read, nor copied.
    TempDir tmp;
    // The read fails, and so does the copy. Returning defaults here would let the next save write
    // over settings that were never backed up, so the load must fail instead.
    fs::create_directory(tmp.path() / "config.json");
    auto [loaded, err] = load_capturing(tmp.path());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, ErrorKind::Io);
    EXPECT_THAT(loaded.error().detail, HasSubstr("config.json.bak"));
    // The warning is printed although the backup then fails; the failure itself is in the returned
    // error, whose detail names the backup. The text and number are those of EISDIR on Linux.
    EXPECT_EQ(err,
              "Failed to read config: Is a directory (os error 21). Backing up to "
              "config.json.bak\n");
    EXPECT_FALSE(fs::exists(tmp.path() / "config.json.bak"));
}

TEST(ConfigLoad, FailedBackupKeepsBrokenFileFromEveryWriter) {
    TempDir tmp;
    // The vault lacks its required `name`, so the strict read fails and a backup is needed,
    // although `ui` could be salvaged.
    const std::string broken = R"({"vault":{"root":"/v"},"ui":{"sidebarWidth":300}})";
    write_file(tmp.path() / "config.json", broken);
    // Nothing can be put at the backup's name.
    fs::create_directory(tmp.path() / "config.json.bak");
    // With an entry inside, the folder can neither be replaced by a rename nor be removed as an
    // empty one.
    fs::create_directory(tmp.path() / "config.json.bak" / "in-use");

    ::testing::internal::CaptureStderr();
    auto loaded = load_config(tmp.path());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, ErrorKind::Io);

    // The change itself reports success, so the failure can only come from the steps around it. A
    // writer has to give up when the current file can be neither read nor backed up.
    auto locked = with_config_locked(tmp.path(), [](AppConfig& c) -> Status {
        c.sync.interval_minutes = 5;
        return {};
    });
    EXPECT_FALSE(locked);
    // The configuration passed in is valid, so the error has to be a CoreError from the file
    // handling and not an InvalidArgs.
    auto saved = app_config_save(tmp.path(), AppConfig{}, {});
    ASSERT_FALSE(saved);
    EXPECT_EQ(std::get<CoreError>(saved.error()).kind, ErrorKind::Io);
    auto reply = app_config_load(tmp.path());
    EXPECT_FALSE(reply);
    ::testing::internal::GetCapturedStderr();

    // After four refused operations the only copy of the user's settings is still the original,
    // and no temporary file is left.
    EXPECT_EQ(read_file(tmp.path() / "config.json"), broken);
    EXPECT_TRUE(temp_files(tmp.path()).empty());
}

// ---- Normalisation ----

struct NormCase {
    const char* name;
    // Starts from a default configuration and spoils it; `check` then sees the repaired result.
    // What `set` leaves alone therefore has its default value.
    std::function<void(AppConfig&)> set;
    std::function<void(const AppConfig&)> check;
};

TEST(ConfigNormalize, RepairsValues) {
    // Numbers out of range go to the nearest limit, while values with no sensible nearest one go
    // back to the default: names that are not known, NaN, and infinity, where even a negative one
    // gives 1.0 rather than the lower limit 0.4. Names are compared with case, so "Grid" and "EN"
    // are refused. A shortcut counts as blank if it holds only white space, including the
    // ideographic space U+3000, but one with other text keeps its outer spaces.
    const NormCase cases[] = {
        {"font size", [](AppConfig& c) { c.editor.font_size = 8; },
         [](const AppConfig& c) { EXPECT_EQ(c.editor.font_size, 12); }},
        {"font size high", [](AppConfig& c) { c.editor.font_size = 40; },
         [](const AppConfig& c) { EXPECT_EQ(c.editor.font_size, 32); }},
        {"autosave", [](AppConfig& c) { c.editor.autosave_ms = 100; },
         [](const AppConfig& c) { EXPECT_EQ(c.editor.autosave_ms, 200); }},
        {"autosave high", [](AppConfig& c) { c.editor.autosave_ms = 5000; },
         [](const AppConfig& c) { EXPECT_EQ(c.editor.autosave_ms, 2000); }},
        {"spacing low", [](AppConfig& c) { c.editor.block_spacing = 0.1; },
         [](const AppConfig& c) { EXPECT_EQ(c.editor.block_spacing, 0.4); }},
        {"spacing kept", [](AppConfig& c) { c.editor.block_spacing = 1.25; },
         [](const AppConfig& c) { EXPECT_EQ(c.editor.block_spacing, 1.25); }},
        {"spacing NaN", [](AppConfig& c) { c.editor.block_spacing = std::nan(""); },
         [](const AppConfig& c) { EXPECT_EQ(c.editor.block_spacing, 1.0); }},
        {"spacing infinite",
         [](AppConfig& c) { c.editor.block_spacing = -std::numeric_limits<double>::infinity(); },
         [](const AppConfig& c) { EXPECT_EQ(c.editor.block_spacing, 1.0); }},
        {"page style", [](AppConfig& c) { c.editor.page_style = "Grid"; },
         [](const AppConfig& c) { EXPECT_EQ(c.editor.page_style, "plain"); }},
        {"page style kept", [](AppConfig& c) { c.editor.page_style = "ruled"; },
         [](const AppConfig& c) { EXPECT_EQ(c.editor.page_style, "ruled"); }},
        {"ink colours",
         [](AppConfig& c) {
             // Only `#` with six hexadecimal digits passes, which drops "red", the three-digit and
             // eight-digit forms and the one with a G. Letters are lowered before duplicates are
             // removed, so the first two entries become one.
             c.editor.ink_colors = {"#FFAA00", "#ffaa00", "red", "#abc", "#12345G", "#ffaa00ff"};
         },
         [](const AppConfig& c) {
             EXPECT_EQ(c.editor.ink_colors, std::vector<std::string>{"#ffaa00"});
         }},
        {"ink colours at most 12",
         [](AppConfig& c) {
             // Counting from 10 keeps each colour at six digits: #000010 to #000024. The first 12
             // stay, so the last one kept is 10 + 11 = 21.
             for (int i = 0; i < 15; ++i)
                 c.editor.ink_colors.push_back("#0000" + std::to_string(10 + i));
         },
         [](const AppConfig& c) {
             ASSERT_EQ(c.editor.ink_colors.size(), 12u);
             EXPECT_EQ(c.editor.ink_colors.back(), "#000021");
         }},
        {"sidebar", [](AppConfig& c) { c.ui.sidebar_width = 100; },
         [](const AppConfig& c) { EXPECT_EQ(c.ui.sidebar_width, 180); }},
        {"sidebar high", [](AppConfig& c) { c.ui.sidebar_width = 900; },
         [](const AppConfig& c) { EXPECT_EQ(c.ui.sidebar_width, 600); }},
        {"tabs",
         [](AppConfig& c) {
             // Tabs "0" to "40" are 41 entries; the limit of 40 drops the last. The copy in
             // `recent_notes` shows that the limit belongs to the tabs alone.
             for (int i = 0; i < 41; ++i) c.ui.open_tabs.push_back(std::to_string(i));
             c.ui.recent_notes = c.ui.open_tabs;
         },
         [](const AppConfig& c) {
             ASSERT_EQ(c.ui.open_tabs.size(), 40u);
             EXPECT_EQ(c.ui.open_tabs.back(), "39");
             EXPECT_EQ(c.ui.recent_notes.size(), 41u);
         }},
        {"language", [](AppConfig& c) { c.ui.language = "EN"; },
         [](const AppConfig& c) { EXPECT_EQ(c.ui.language, "system"); }},
        {"language kept", [](AppConfig& c) { c.ui.language = "id"; },
         [](const AppConfig& c) { EXPECT_EQ(c.ui.language, "id"); }},
        {"backup days", [](AppConfig& c) { c.behavior.auto_backup_days = 400; },
         [](const AppConfig& c) { EXPECT_EQ(c.behavior.auto_backup_days, 365); }},
        {"blank shortcut", [](AppConfig& c) { c.behavior.quick_capture_shortcut = " \t\u3000"; },
         [](const AppConfig& c) { EXPECT_EQ(c.behavior.quick_capture_shortcut, "Ctrl+Alt+N"); }},
        {"shortcut with spaces kept",
         [](AppConfig& c) { c.behavior.quick_capture_shortcut = " Ctrl+K "; },
         [](const AppConfig& c) { EXPECT_EQ(c.behavior.quick_capture_shortcut, " Ctrl+K "); }},
        {"word goal", [](AppConfig& c) { c.behavior.daily_word_goal = 250000; },
         [](const AppConfig& c) { EXPECT_EQ(c.behavior.daily_word_goal, 100000u); }},
        {"focus and break",
         [](AppConfig& c) {
             // One value below the range and one above it; both fields are held to at least 1, and
             // the break to at most 180.
             c.behavior.focus_minutes = 0;
             c.behavior.break_minutes = 500;
         },
         [](const AppConfig& c) {
             EXPECT_EQ(c.behavior.focus_minutes, 1);
             EXPECT_EQ(c.behavior.break_minutes, 180);
         }},
        {"names",
         [](AppConfig& c) {
             // Six names that are not known, each falling back on its own. Comparing the whole
             // section with its default also shows that nothing else in it changed.
             c.behavior.startup_view = "today";
             c.behavior.new_tab_action = "today_note";
             c.behavior.dashboard_view_mode = "grid";
             c.behavior.dashboard_sort_by = "size";
             c.behavior.dashboard_sort_order = "ascending";
             c.behavior.dashboard_group_by = "tag";
         },
         [](const AppConfig& c) { EXPECT_EQ(c.behavior, BehaviorConfig{}); }},
        {"days",
         [](AppConfig& c) {
             // Only the shape of the key is checked, four, two and two characters with dashes, not
             // the calendar. "2024-13-45" therefore stays, while "2024-1-5" and "notes" go.
             c.writing.days = {{"2024-01-05", 1}, {"2024-1-5", 2}, {"notes", 3}, {"2024-13-45", 4}};
         },
         [](const AppConfig& c) {
             EXPECT_EQ(c.writing.days, (std::map<std::string, std::uint32_t>{{"2024-01-05", 1},
                                                                             {"2024-13-45", 4}}));
         }},
        {"days at most 400",
         [](AppConfig& c) {
             // Years 1000 to 1400 give 401 days, one more than the limit. The one dropped is the
             // smallest key, which is the oldest day.
             for (int i = 0; i < 401; ++i) c.writing.days[std::to_string(1000 + i) + "-01-01"] = 1;
         },
         [](const AppConfig& c) {
             EXPECT_EQ(c.writing.days.size(), 400u);
             EXPECT_FALSE(c.writing.days.contains("1000-01-01"));
         }},
    };
    for (const NormCase& c : cases) {
        SCOPED_TRACE(c.name);
        AppConfig config;
        c.set(config);
        normalize_config(config);
        c.check(config);
        // Repairing a repaired configuration must change nothing. Loading and saving both repair,
        // so a rule that kept moving a value would alter the file on every round.
        AppConfig again = config;
        normalize_config(again);
        EXPECT_EQ(again, config);
    }
}

TEST(ConfigNormalize, BackupFolderInsideTheVaultIsDropped) {
    TempDir tmp;
    const fs::path vault = tmp.path() / "Notes";
    fs::create_directories(vault / "sub");
    // A second way into the vault, to show that paths are compared after links are followed and
    // not by their spelling.
    fs::create_directory_symlink(vault, tmp.path() / "link");
    struct Case {
        fs::path dir;
        bool case_insensitive;
        bool kept;
    };
    // The vault itself, a folder in it, one that does not exist yet and one reached through the
    // link all count as inside. "notes/x" differs from "Notes" only in case, so it is inside only
    // when case is ignored. "Notes2" begins with the same letters but is a sibling, and the folder
    // above the vault is allowed.
    const Case cases[] = {
        {vault, false, false},
        {vault / "sub", false, false},
        {vault / "missing" / "deeper", false, false},
        {tmp.path() / "link" / "sub", false, false},
        {tmp.path() / "notes" / "x", true, false},
        {tmp.path() / "notes" / "x", false, true},
        {tmp.path() / "Notes2", false, true},
        {tmp.path(), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir.string());
        AppConfig config;
        config.vault = VaultInfo{vault.string(), "Notes", 0, 0};
        config.behavior.auto_backup_dir = c.dir.string();
        // Passing the case rule in, instead of relying on the platform's own, lets both outcomes
        // be tested on one file system.
        normalize_config(config, c.case_insensitive);
        EXPECT_EQ(config.behavior.auto_backup_dir.has_value(), c.kept);
        if (c.kept) {
            // A folder that is kept stays as the user wrote it, not in its resolved form.
            EXPECT_EQ(*config.behavior.auto_backup_dir, c.dir.string());
        }
    }
    // Without a vault there is nothing the folder could be inside, so even the path dropped above
    // is kept.
    AppConfig no_vault;
    no_vault.behavior.auto_backup_dir = vault.string();
    normalize_config(no_vault);
    EXPECT_TRUE(no_vault.behavior.auto_backup_dir);
}

// ---- Saving ----

TEST(ConfigSave, NormalisesACopyAndResavesIdentically) {
    TempDir tmp;
    // A valid file with much to tidy: an old emoji style, an unknown member, a font size over the
    // limit, a spacing written as an integer, a colour in capitals and days out of order.
    write_file(tmp.path() / "config.json",
               R"({"theme":{"emojiStyle":"system"},"unknown":{"a":[1]},"editor":{"fontSize":40,
                   "blockSpacing":1,"inkColors":["#ABCDEF"]},"ui":{"categories":["Kerja ✓"]},
                   "writing":{"days":{"2024-01-06":2,"2024-01-05":1}}})");
    auto loaded = load_config(tmp.path());
    ASSERT_TRUE(loaded);
    AppConfig config = loaded->config;
    // Above the limit of 2000 and set after the load, so only the repair done by save_config can
    // bring it down.
    config.editor.autosave_ms = 9000;
    ASSERT_TRUE(save_config(tmp.path(), config));
    EXPECT_EQ(config.editor.autosave_ms, 9000);  // the caller's value is left alone

    const std::string first = read_file(tmp.path() / "config.json");
    EXPECT_THAT(first, HasSubstr(R"("emojiStyle": "colour")"));
    EXPECT_THAT(first, HasSubstr(R"("autosaveMs": 2000,)"));
    EXPECT_THAT(first, HasSubstr(R"("fontSize": 32,)"));
    EXPECT_THAT(first, HasSubstr(R"("#abcdef")"));
    // Unknown members are skipped on reading, so they are gone from the file after the first save.
    EXPECT_EQ(first.find("unknown"), std::string::npos);
    EXPECT_TRUE(temp_files(tmp.path()).empty());

    // A second round of loading and saving must give the same bytes; otherwise the file would
    // change without any change by the user.
    auto reloaded = load_config(tmp.path());
    ASSERT_TRUE(reloaded);
    ASSERT_TRUE(save_config(tmp.path(), reloaded->config));
    EXPECT_EQ(read_file(tmp.path() / "config.json"), first);
}

TEST(ConfigSave, FailureLeavesTheFileAndReportsIo) {
    TempDir tmp;
    // A plain file where a parent folder is needed, so creating the folders fails.
    write_file(tmp.path() / "not-a-folder", "x");
    auto saved = save_config(tmp.path() / "not-a-folder" / "app", AppConfig{});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, ErrorKind::Io);

    // A folder in the file's place is refused before anything is written.
    fs::create_directory(tmp.path() / "config.json");
    // The empty folder must still be there afterwards and not be replaced by the new file.
    EXPECT_FALSE(save_config(tmp.path(), AppConfig{}));
    EXPECT_TRUE(fs::is_directory(tmp.path() / "config.json"));
    EXPECT_TRUE(temp_files(tmp.path()).empty());
}

TEST(ConfigSave, ReadOnlyFolderKeepsTheFile) {
    TempDir tmp;
    // Writes the default document first, so that there is something to lose when the next save
    // fails.
    ASSERT_TRUE(save_config(tmp.path(), AppConfig{}));
    // The immutable flag refuses new entries even to root; a read-only mode does elsewhere.
    if (!set_immutable(tmp.path(), true)) {
        // Root is not held back by mode bits, so without the flag there is no way to make the save
        // fail and the test cannot run.
        if (::geteuid() == 0) KORVANE_SKIP_OR_FAIL_IN_CI("the immutable flag is not supported");
        fs::permissions(tmp.path(), fs::perms::owner_read | fs::perms::owner_exec);
    }
    AppConfig changed;
    changed.ui.sidebar_width = 300;
    const Status saved = save_config(tmp.path(), changed);
    // Undone before any ASSERT, because a failing one leaves the test at once and the temporary
    // folder could then not be cleaned up.
    set_immutable(tmp.path(), false);
    fs::permissions(tmp.path(), fs::perms::owner_all);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, ErrorKind::Io);
    EXPECT_EQ(read_file(tmp.path() / "config.json"), kDefaultDocument);
    // Just config.json: a failed save may leave neither a temporary file nor a backup.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator{}), 1);
}

TEST(ConfigLock, ConcurrentWritersKeepEveryChange) {
    TempDir tmp;
    constexpr int kRounds = 40;
    auto writer = [&](std::string day) {
        for (int i = 0; i < kRounds; ++i) {
            // Each round loads the file, changes it and saves it. The lock has to cover all three
            // steps: if both threads loaded the same state, the later save would erase the other's
            // count.
            auto r = with_config_locked(tmp.path(), [&](AppConfig& c) -> Status {
                // A missing day starts at 0, so the first round creates it with 1.
                ++c.writing.days[day];
                return {};
            });
            ASSERT_TRUE(r);
        }
    };
    std::thread a(writer, "2024-01-01");
    std::thread b(writer, "2024-01-02");
    a.join();
    b.join();
    auto loaded = load_config(tmp.path());
    ASSERT_TRUE(loaded);
    // Each thread counts its own day, so a lost update shows up as a total below 40 for one of
    // them.
    EXPECT_EQ(loaded->config.writing.days.at("2024-01-01"), static_cast<std::uint32_t>(kRounds));
    EXPECT_EQ(loaded->config.writing.days.at("2024-01-02"), static_cast<std::uint32_t>(kRounds));
}

TEST(ConfigLock, FailingChangeSavesNothingAndReleases) {
    TempDir tmp;
    // The change is made before the callback fails, so this also shows that a half-finished change
    // is discarded and not saved.
    auto r = with_config_locked(tmp.path(), [](AppConfig& c) -> Status {
        c.ui.sidebar_width = 300;
        return fail(ErrorKind::Validation, "no");
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().detail, "no");
    EXPECT_FALSE(fs::exists(tmp.path() / "config.json"));
    // An exception must reach the caller unchanged and still release the lock on its way out.
    EXPECT_THROW((void)with_config_locked(
                     tmp.path(), [](AppConfig&) -> Status { throw std::runtime_error("x"); }),
                 std::runtime_error);
    // Fails if either call above left the lock held. It is released again at once so that later
    // tests can take it.
    EXPECT_TRUE(CONFIG_LOCK.try_lock());
    CONFIG_LOCK.unlock();
}

// ---- Commands ----

class ConfigCommands : public ::testing::Test {
  protected:
    // Takes the bare configuration text and wraps it as the command's `config` argument. The
    // fixture's hooks are passed, so effects on the tray can be checked too.
    CommandResult save(std::string_view config_json) {
        return run_config(tmp.path(), "app_config_save",
                          "{\"config\":" + std::string(config_json) + "}", hooks);
    }

    TempDir tmp;
    std::vector<std::string> tray_labels;
    std::vector<std::optional<std::string>> shortcuts;
    // The hooks only record what they are told, copying the views into the fixture's lists.
    // "Ctrl++N" plays the part of a shortcut the desktop refuses; it is recorded before it is
    // refused, so it appears in `shortcuts` as well.
    const DesktopHooks hooks{
        [this](std::string_view lang) { tray_labels.emplace_back(lang); },
        [this](std::optional<std::string_view> accel) -> Status {
            shortcuts.push_back(accel ? std::optional<std::string>(*accel) : std::nullopt);
            if (accel && *accel == "Ctrl++N")
                return fail(ErrorKind::InvalidName, "Could not register");
            return {};
        }};
};

TEST_F(ConfigCommands, LoadReplies) {
    auto reply = app_config_load(tmp.path());
    ASSERT_TRUE(reply);
    // A missing file gives defaults but is no reset, so `wasReset` is false here and true for the
    // unreadable text below.
    EXPECT_EQ(*reply, write_config_reply(default_app_config(), false));
    write_file(tmp.path() / "config.json", "not json");
    ::testing::internal::CaptureStderr();
    reply = app_config_load(tmp.path());
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(reply);
    EXPECT_THAT(*reply, ::testing::EndsWith(R"(},"wasReset":true})"));
}

TEST_F(ConfigCommands, SaveKeepsCoreOwnedMembersFromTheFile) {
    // Puts values in the file that a save from the user interface must not be able to change: the
    // vault, the sync target, the time of the last sync and the bound vault.
    AppConfig stored;
    stored.vault = VaultInfo{"/home/u/Notes", "Notes", 4, 1};
    stored.sync.target = LocalFolderTarget{"/mnt/backup"};
    stored.sync.last_synced_at = "2024-05-01T10:00:00+00:00";
    stored.sync.bound_vault_id = "vault-1";
    ASSERT_TRUE(save_config(tmp.path(), stored));

    // The request tries to change all four and also sets the interval, which is the one sync
    // member taken from it. Language and font size come from the request as well, with 99 lowered
    // to 32.
    auto reply = save(R"({"vault":null,"ui":{"language":"id"},"editor":{"fontSize":99},
        "sync":{"target":{"kind":"dropbox","email":"x@y.z"},"intervalMinutes":15,
                "lastSyncedAt":null,"boundVaultId":"other"}})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, "null");
    EXPECT_EQ(tray_labels, std::vector<std::string>{"id"});

    auto loaded = load_config(tmp.path());
    ASSERT_TRUE(loaded);
    // The first four checks compare with the stored configuration, the next three with the
    // request. A member that moves from one side to the other must be moved here too.
    const AppConfig& c = loaded->config;
    EXPECT_EQ(c.vault, stored.vault);
    EXPECT_EQ(c.sync.target, stored.sync.target);
    EXPECT_EQ(c.sync.last_synced_at, stored.sync.last_synced_at);
    EXPECT_EQ(c.sync.bound_vault_id, stored.sync.bound_vault_id);
    EXPECT_EQ(c.sync.interval_minutes, 15u);
    EXPECT_EQ(c.editor.font_size, 32);
    EXPECT_EQ(c.ui.language, "id");
    EXPECT_EQ(c.theme, ThemeConfig{});
    EXPECT_THAT(*app_config_load(tmp.path()), HasSubstr(R"("fontSize":32,)"));
}

TEST_F(ConfigCommands, SaveOverBrokenFileBacksItUp) {
    // Saving first reads the current file for the members it must keep, so a broken file is
    // noticed and backed up before it is replaced.
    write_file(tmp.path() / "config.json", "{not json");
    ::testing::internal::CaptureStderr();
    auto reply = save(R"({"ui":{"language":"fr","sidebarWidth":300}})");
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), StartsWith("Failed to parse config: "));
    ASSERT_TRUE(reply);
    EXPECT_EQ(read_file(tmp.path() / "config.json.bak"), "{not json");
    auto loaded = load_config(tmp.path());
    EXPECT_EQ(loaded->config.ui.sidebar_width, 300);
    // "fr" is not among the accepted languages, so the file gets "system", while the tray hook
    // still receives the request's own value.
    EXPECT_EQ(loaded->config.ui.language, "system");
    EXPECT_EQ(tray_labels, std::vector<std::string>{"fr"});  // the language as the user gave it
}

TEST_F(ConfigCommands, FailedSaveDoesNotRelabel) {
    fs::create_directory(tmp.path() / "config.json");
    // The folder cannot be read or copied, so the save stops before writing. The entry inside also
    // keeps it from being replaced as an empty folder.
    fs::create_directory(tmp.path() / "config.json" / "x");
    ::testing::internal::CaptureStderr();
    auto reply = save(R"({"ui":{"language":"id"}})");
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(reply);
    EXPECT_EQ(std::get<CoreError>(reply.error()).kind, ErrorKind::Io);
    // The tray is relabelled only after a successful save; otherwise it would show a language that
    // was never stored.
    EXPECT_TRUE(tray_labels.empty());
    // A configuration of null fails while the arguments are read, before any file is touched, and
    // so gives InvalidArgs and not a CoreError.
    EXPECT_TRUE(std::holds_alternative<InvalidArgs>(save("null").error()));
}

TEST_F(ConfigCommands, LanguageAndShortcut) {
    auto run = [this](std::string_view name, std::string args) {
        return run_config(tmp.path(), name, std::move(args), hooks);
    };
    EXPECT_EQ(run("app_set_language", R"({"lang":"fr"})"), "null");
    EXPECT_EQ(tray_labels, std::vector<std::string>{"fr"});
    // This command only relabels the tray; storing the language is left to app_config_save.
    EXPECT_FALSE(fs::exists(tmp.path() / "config.json"));
    EXPECT_EQ(std::get<InvalidArgs>(run("app_set_language", "{}").error()),
              (InvalidArgs{"lang", "missing field `lang`"}));

    // Null, an empty text, a blank one and a missing member all mean "no shortcut" and reach the
    // hook as nullopt. The last text is trimmed to "Ctrl+Alt+N" first.
    for (const char* args : {R"({"shortcut":null})", R"({"shortcut":""})", R"({"shortcut":"  \t"})",
                             "{}", R"({"shortcut":" Ctrl+Alt+N  "})"}) {
        EXPECT_EQ(run("quick_capture_register", args), "null") << args;
    }
    const std::vector<std::optional<std::string>> expected = {
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Ctrl+Alt+N"};
    // The hook must run for every call, also for the four without a shortcut, since that is how it
    // learns to drop the current one.
    EXPECT_EQ(shortcuts, expected);

    // The error from the hook comes back to the caller as it is, whereas an argument of the wrong
    // type below never gets as far as the hook.
    auto failed = run("quick_capture_register", R"({"shortcut":"Ctrl++N"})");
    ASSERT_FALSE(failed);
    EXPECT_EQ(std::get<CoreError>(failed.error()).kind, ErrorKind::InvalidName);
    EXPECT_EQ(std::get<InvalidArgs>(run("quick_capture_register", R"({"shortcut":5})").error()),
              (InvalidArgs{"shortcut", "invalid type: integer `5`, expected a string"}));
}

TEST(ConfigRegistration, CommandsResolveTheAppDataFolder) {
    TempDir tmp;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may overwrite the storage that `old` points to. After this, `old` only
    // tells whether the variable was set at all.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", tmp.path().c_str(), 1);
    // No folder is passed, so the commands find it themselves through XDG_CONFIG_HOME. The
    // variable has to stay set until both have run.
    const std::vector<Command> commands = config_commands({});
    EXPECT_EQ(commands.size(), 4u);
    const VaultServices services;
    // EXPECT and not ASSERT, since leaving the test here would skip the restoring of the variable.
    EXPECT_TRUE(testing::run(commands, "app_config_save", services, R"({"config":{"version":2}})"));
    auto reply = testing::run(commands, "app_config_load", services);
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    // Asserted only now that the variable is back. An unset variable was removed again instead of
    // being set to an empty text, because the two are different states.
    ASSERT_TRUE(reply);
    // Version 2 survives the round trip: repair raises a version that is too low but leaves a
    // higher one alone.
    EXPECT_THAT(*reply, StartsWith(R"({"config":{"version":2,)"));
    EXPECT_TRUE(fs::exists(tmp.path() / "com.korvane.app" / "config.json"));
}

TEST(ConfigRegistration, DeclaredCommandsKeepTheirArgumentTexts) {
    const std::vector<Command> commands = config_commands({});
    const VaultServices services;
    struct Case {
        std::string_view name;
        std::string args;
        InvalidArgs expected;
    };
    // Each call fails at its arguments, so it does not matter that the hooks are unset. The first
    // field of an expected error is the argument at fault; when the arguments are not a map at
    // all, as with `[]`, it is "args".
    const Case cases[] = {
        {"app_set_language", "{}", {"lang", "missing field `lang`"}},
        {"quick_capture_register",
         R"({"shortcut":5})",
         {"shortcut", "invalid type: integer `5`, expected a string"}},
        {"app_set_language", "[]", {"args", "invalid type: sequence, expected a map"}},
    };
    for (const Case& c : cases) {
        auto reply = testing::run(commands, c.name, services, c.args);
        ASSERT_FALSE(reply) << c.name << " " << c.args;
        EXPECT_EQ(std::get<InvalidArgs>(reply.error()), c.expected) << c.name << " " << c.args;
    }
}

}  // namespace
}  // namespace korvane
