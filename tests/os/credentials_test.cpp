/*
 * Tests how credentials are named, split, stored, read back and removed, using a secret store held
 * in memory. The credential_ functions work on whole values: a long one is cut into numbered part
 * entries, and the main entry then holds a marker with their count. The os_secret_ functions act
 * on single entries, so tests use them to look behind that scheme or to plant and remove parts.
 * The backend is a shared setting, which the fixture installs before each test and clears
 * afterwards.
 */
#include "os/credentials.hpp"

#include <gtest/gtest.h>

namespace korvane::os {
namespace {

using Entries = std::vector<std::string>;

class Credentials : public ::testing::Test {
  protected:
    void SetUp() override { set_credential_backend_for_testing(memory); }
    void TearDown() override { set_credential_backend_for_testing(nullptr); }
    // Each test gets a new fixture and so an empty store. Keeping a pointer to it lets tests list
    // the raw entries and inject damage or failures.
    std::shared_ptr<MemorySecretBackend> memory = std::make_shared<MemorySecretBackend>();
};

TEST(CredentialChunks, SplitAtTwelveHundredUnitsWithoutCuttingACharacter) {
    struct Case {
        std::string value;
        std::vector<std::size_t> byte_sizes;
    };
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
    const std::string e_acute = "\xC3\xA9";        // one unit, two bytes
    // Sizes are in bytes but the limit is in UTF-16 units. With 1199 letters the emoji would end
    // at unit 1201, so it moves whole to the next piece, giving 1199 and 4 bytes. With 1198 it
    // ends exactly at 1200 and one piece of 1202 bytes is enough.
    for (const Case& c : {
             Case{std::string(1200, 'a'), {1200}},
             Case{std::string(1201, 'a'), {1200, 1}},
             Case{std::string(1199, 'a') + emoji, {1199, 4}},
             Case{std::string(1198, 'a') + emoji, {1202}},
             Case{[&] {
                      std::string s;
                      for (int i = 0; i < 1201; ++i) s += e_acute;
                      return s;
                  }(),
                  {2400, 2}},
             Case{std::string(2400, 'a') + "b", {1200, 1200, 1}},
         }) {
        auto pieces = split_credential_chunks(c.value);
        std::vector<std::size_t> sizes;
        std::string joined;
        for (auto& p : pieces) {
            sizes.push_back(p.size());
            joined += p;
        }
        EXPECT_EQ(sizes, c.byte_sizes) << c.value.size();
        EXPECT_EQ(joined, c.value);
    }
}

TEST(CredentialChunks, OnlyCountsFromTwoToSixtyFourAreMarkers) {
    struct Case {
        std::string value;
        std::optional<std::size_t> count;
    };
    // A single piece is stored plainly, so a count of 1 is no marker. Negative, overflowing or
    // non-numeric counts are not errors either: they just make the text an ordinary value.
    for (const Case& c : {
             Case{"korvane-chunked:v1:3", 3},
             Case{"korvane-chunked:v1:2", 2},
             Case{"korvane-chunked:v1:64", 64},
             Case{"korvane-chunked:v1:1", std::nullopt},
             Case{"korvane-chunked:v1:65", std::nullopt},
             Case{"korvane-chunked:v1:x", std::nullopt},
             Case{"korvane-chunked:v1:", std::nullopt},
             Case{"korvane-chunked:v1:-2", std::nullopt},
             Case{"korvane-chunked:v1:99999999999999999999999", std::nullopt},
             Case{"Korvane-chunked:v1:3", std::nullopt},
         })
        EXPECT_EQ(parse_chunk_marker(c.value), c.count) << c.value;
}

TEST_F(Credentials, EntryNamesJoinKindAndIdentifier) {
    EXPECT_EQ(credential_entry_name(CredentialKind::Webdav, "https://h/dav"),
              "webdav:https://h/dav");
    EXPECT_EQ(credential_entry_name(CredentialKind::CloudRefresh, ""), "cloud:refresh");
    // An empty identifier adds no colon, but the part suffix is appended to the identifier before
    // joining. The parts therefore become "cloud:user_sk:#part1" while the main entry is
    // "cloud:user_sk".
    ASSERT_TRUE(credential_write(CredentialKind::CloudUserSk, "", std::string(1201, 'k')));
    EXPECT_EQ(memory->entries(),
              (Entries{"cloud:user_sk", "cloud:user_sk:#part1", "cloud:user_sk:#part2"}));
}

TEST_F(Credentials, LongValuesRoundTripThroughPartsBehindAMarker) {
    // This is 1199 + 2 + 4 = 1205 units. The emoji sits across the limit, so the second part holds
    // it together with "tail", and joining must restore the exact bytes.
    std::string value = std::string(1199, 'a') + "\xF0\x9F\x98\x80" + "tail";
    ASSERT_TRUE(credential_write(CredentialKind::Dropbox, "me@x", value));
    EXPECT_EQ(os_secret_read(CredentialKind::Dropbox, "me@x").value(), "korvane-chunked:v1:2");
    EXPECT_EQ(credential_read(CredentialKind::Dropbox, "me@x").value(), value);

    ASSERT_TRUE(credential_write(CredentialKind::Google, "g", std::string(1200, 'b')));
    // Three entries belong to the first value, its marker and two parts, and one to this value.
    EXPECT_EQ(memory->entries().size(), 4u);  // the 1,200-unit value takes one entry
}

TEST_F(Credentials, APlainValueThatLooksLikeAMarkerIsReturnedUnchanged) {
    for (std::string v :
         {"korvane-chunked:v1:1", "korvane-chunked:v1:65", "korvane-chunked:v1:x"}) {
        // Written through the single-entry call so that the text is stored exactly as given.
        ASSERT_TRUE(os_secret_write(CredentialKind::Webdav, "u", v));
        EXPECT_EQ(credential_read(CredentialKind::Webdav, "u").value(), v);
    }
}

TEST_F(Credentials, AMissingPartMakesTheValueAbsentButTheEntryStillExists) {
    ASSERT_TRUE(credential_write(CredentialKind::Webdav, "u", std::string(3000, 'p')));
    ASSERT_TRUE(os_secret_delete(CredentialKind::Webdav, "u#part2"));
    // The value had three parts. With the middle one gone, reading gives no value rather than an
    // error or the remaining pieces joined, while the existence check looks at the main entry
    // alone.
    EXPECT_EQ(credential_read(CredentialKind::Webdav, "u").value(), std::nullopt);
    EXPECT_EQ(os_secret_exists(CredentialKind::Webdav, "u").value(), true);
    EXPECT_EQ(open_credential_entry(CredentialKind::Webdav, "nothing").value(), false);
}

TEST_F(Credentials, AShorterValueAndADeleteLeaveNoPartsBehind) {
    ASSERT_TRUE(credential_write(CredentialKind::Webdav, "u", std::string(3000, 'p')));  // 3 parts
    ASSERT_TRUE(credential_write(CredentialKind::Webdav, "u", std::string(1500, 'q')));  // 2 parts
    EXPECT_EQ(memory->entries(), (Entries{"webdav:u", "webdav:u#part1", "webdav:u#part2"}));
    ASSERT_TRUE(credential_write(CredentialKind::Webdav, "u", "short"));
    EXPECT_EQ(memory->entries(), (Entries{"webdav:u"}));
    EXPECT_EQ(credential_read(CredentialKind::Webdav, "u").value(), "short");

    // Parts of an interrupted earlier write, beyond what the marker names, go on delete too.
    ASSERT_TRUE(credential_write(CredentialKind::Webdav, "u", std::string(1500, 'q')));
    // The marker says two parts, so a delete that trusted its count would leave this third one
    // behind.
    ASSERT_TRUE(os_secret_write(CredentialKind::Webdav, "u#part3", "stray"));
    ASSERT_TRUE(credential_delete(CredentialKind::Webdav, "u"));
    EXPECT_EQ(memory->entries(), Entries{});
    // Deleting what was never stored succeeds, so callers need not check first.
    EXPECT_TRUE(credential_delete(CredentialKind::Webdav, "never-stored"));
}

TEST_F(Credentials, RefusedValuesWriteNothing) {
    auto empty = credential_write(CredentialKind::Webdav, "u", "");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(),
              (CoreError{ErrorKind::Sync, "Refusing to store an empty credential."}));

    EXPECT_TRUE(write_cloud_secret(CredentialKind::CloudRefresh, "", std::string(1024, 'r')));
    const std::string two_bytes = "\xC3\xA9";
    std::string wide;
    // The limit counts bytes, not characters: 513 characters would pass a limit of 1024
    // characters, but their 1,026 bytes do not.
    for (int i = 0; i < 513; ++i) wide += two_bytes;  // 513 characters, 1,026 bytes
    for (const std::string& v : {std::string(1025, 'r'), wide}) {
        auto refused = write_cloud_secret(CredentialKind::CloudRefresh, "", v);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(),
                  (CoreError{ErrorKind::Validation, "Cloud secret exceeds 1 KiB limit"}));
    }
    // The refused writes left the earlier accepted value in place.
    EXPECT_EQ(credential_read(CredentialKind::CloudRefresh, "").value(), std::string(1024, 'r'));

    // One unit more than 64 full pieces would need a 65th, which no valid marker can name, so the
    // write is refused before any part is stored.
    auto too_long = credential_write(CredentialKind::Webdav, "u", std::string(64 * 1200 + 1, 'z'));
    EXPECT_FALSE(too_long);
    EXPECT_EQ(memory->entries(), (Entries{"cloud:refresh"}));
}

TEST_F(Credentials, UndecodableEntriesReadAsSignedOutExceptPins) {
    memory->put_undecodable("dropbox:me@x");
    EXPECT_EQ(credential_read(CredentialKind::Dropbox, "me@x").value(), std::nullopt);
    EXPECT_EQ(memory->entries(), Entries{});  // the damaged entry is removed

    // Losing pins must not look like having none, so this kind reports an error instead of an
    // absent value. The damaged entry is removed all the same.
    memory->put_undecodable("cloud:pins");
    auto pins = credential_read(CredentialKind::CloudPins, "");
    ASSERT_FALSE(pins);
    EXPECT_EQ(pins.error(),
              (CoreError{ErrorKind::KeyChanged,
                         "Trusted safety numbers could not be read. Verify them again."}));
    EXPECT_EQ(os_secret_exists(CredentialKind::CloudPins, "").value(), false);
}

TEST_F(Credentials, StoreFailuresNameTheKeyring) {
    using Stage = SecretBackend::Failure::Stage;
    // An injected failure stays in force until replaced, so one "denied" serves all the calls
    // below. A failure at the Open stage has its own wording; one at the Operation stage is worded
    // by what was attempted.
    memory->fail_with(SecretBackend::Failure{Stage::Open, "no daemon"});
    EXPECT_EQ(credential_read(CredentialKind::Webdav, "u").error().detail,
              "Could not open the system keyring: no daemon");
    memory->fail_with(SecretBackend::Failure{Stage::Operation, "denied"});
    EXPECT_EQ(credential_read(CredentialKind::Webdav, "u").error().detail,
              "Could not read the system keyring: denied");
    EXPECT_EQ(credential_write(CredentialKind::Webdav, "u", "x").error().detail,
              "Could not write to the system keyring: denied");
    EXPECT_EQ(credential_delete(CredentialKind::Webdav, "u").error().detail,
              "Could not remove the credential: denied");
    EXPECT_EQ(os_secret_exists(CredentialKind::Webdav, "u").error().kind, ErrorKind::Sync);
}

}  // namespace
}  // namespace korvane::os
