/*
 * Sends JSON arguments through the registered notes commands and compares the replies, mostly
 * character by character, since their field order and error codes are what callers see. It is one
 * long scenario: the a.md written early is later read, refused for a stale hash and used as a
 * taken name, so the steps cannot be reordered freely.
 */
#include "notes/commands.hpp"

#include <gtest/gtest.h>

#include <future>

#include "commands/dispatcher.hpp"
#include "notes/paths.hpp"
#include "notes/read_write.hpp"
#include "support/temp_folder.hpp"

namespace korvane::notes {
namespace {

using testing::TempFolder;

// Turns the callback reply into a return value: the promise is filled by the callback and get()
// waits for it. A handler that did not reply would leave the test hanging here.
CommandReply call(std::string name, std::string args, std::string body = {},
                  std::vector<std::pair<std::string, std::string>> headers = {}) {
    std::promise<CommandReply> done;
    auto future = done.get_future();
    EXPECT_TRUE(invoke_handler(
        CommandCall{std::move(name), std::move(args), std::move(body), std::move(headers)},
        [&](CommandReply r) { done.set_value(std::move(r)); }));
    return future.get();
}

TEST(NotesCommands, WireFormsOfRepliesAndErrors) {
    TempFolder vault;
    vault_case_insensitive = false;
    std::optional<fs::path> root;
    std::vector<fs::path> recorded;
    ManualClock clock(Timestamp{std::chrono::seconds(1772352309)});
    // The vault lambda captures root by reference, so assigning root later opens the vault for
    // handlers that are already registered. The manual clock fixes savedAt: 1772352309 is
    // 2026-03-01 08:05:09 UTC.
    register_notes_commands(
        {[&] { return root; }, [&](const fs::path& p) { recorded.push_back(p); }, {}, {}, &clock});

    auto r = call("note_read", R"({"rel":"a.md"})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.json, R"({"code":"no_vault","message":"No vault is currently open"})");

    root = vault.path();
    r = call("note_write_atomic", R"({"rel":"a\\b.md","contents":"hi","baseHash":null})");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.json.find("not_found"), std::string::npos);
    r = call("note_write_atomic", R"({"rel":"a.md","contents":"hi"})");
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(r.json, R"({"rel":"a.md","bytes":2,"savedAt":"2026-03-01T08:05:09+00:00","hash":")" +
                          content_hash("hi") + "\"}");
    // One entry after two write calls: the refused write recorded nothing.
    EXPECT_EQ(recorded, std::vector<fs::path>{vault / "a.md"});

    r = call("note_read", R"({"rel":"a"})");
    EXPECT_EQ(r.json,
              R"({"rel":"a.md","raw":"hi","hash":")" + content_hash("hi") + R"(","bom":false})");
    // The hash "0" does not match the hash of "hi", so the write is refused.
    r = call("note_write_atomic", R"({"rel":"a.md","contents":"x","baseHash":"0"})");
    EXPECT_EQ(r.json, R"({"code":"modified","message":"a.md changed on disk"})");

    r = call("note_create", R"({"parentRel":"","name":"a"})");
    EXPECT_EQ(r.json, R"({"rel":"a 2.md","name":"a 2.md","parentRel":""})");
    r = call("paths_exist", R"({"rels":["a.md","zz.md"]})");
    EXPECT_EQ(r.json, "[true,false]");
    r = call("daily_notes_reorganise", R"({"folder":""})");
    EXPECT_EQ(r.json, R"({"moved":[],"skipped":[]})");

    // The image travels as the raw body, with its percent-encoded name in a header; the decoded
    // space is then dropped from the stem.
    r = call("attachment_save", "{}", std::string("\x89PNG\r\n\x1a\n\0\0\0\0", 12),
             {{"X-Filename", "my%20pic.png"}});
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_TRUE(r.json.starts_with("\"attachments/")) << r.json;
    EXPECT_NE(r.json.find("/mypic-"), std::string::npos);
    r = call("attachment_save", "{}");
    EXPECT_EQ(r.json, R"({"code":"invalid_name","message":"Expected a binary image payload"})");

    r = call("entry_rename", R"({"rel":"a.md"})");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.json.find("newName"), std::string::npos);
}

}  // namespace
}  // namespace korvane::notes
