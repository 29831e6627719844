// A manifest cut short at the location (a broken upload, a half-copied file) is healed by the
// next pass of any device, as a missing one is: both devices' edits reach both, nothing is
// lost, and the damage is told once. A pass whose manifest does not read back fails.
#include <gtest/gtest.h>

#include <set>

#include "support/locations.hpp"
#include "support/manifest_writer_provider.hpp"
#include "support/privileges.hpp"
#include "support/sync_device.hpp"
#include "support/sync_location.hpp"
#include "support/temp_folder.hpp"
#include "support/vault_notes.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;
using korvane::testing::TempFolder;
using testing::Device;
using testing::LocationKind;
using testing::notes_of;
using testing::SyncLocation;

const std::vector<LocationKind>& kLocations = testing::every_location();


std::set<std::string> texts_of(const Device& d) {
    std::set<std::string> out;
    for (const auto& [rel, text] : notes_of(d.vault.path())) out.insert(text);
    return out;
}

class TornManifest : public ::testing::TestWithParam<LocationKind> {
  protected:
    void SetUp() override {
        std::string why;
        location_ = GetParam().start(why);
        if (!location_) KORVANE_SKIP_OR_FAIL_IN_CI(why);
    }

    Result<SyncReport> pass(Device& d) {
        std::string why;
        auto provider = location_->open(why);
        if (!provider) return fail(ErrorKind::Sync, why);
        return d.sync(rt_, *provider);
    }

    std::string manifest() {
        std::string why;
        auto provider = location_->open(why);
        return provider->get_object(kManifestObject).wait().value();
    }

    void store_manifest(std::string_view bytes) {
        std::string why;
        auto provider = location_->open(why);
        ASSERT_TRUE(provider->get_object(kManifestObject).wait());
        ASSERT_TRUE(provider->put_manifest(bytes).wait());
    }

    std::unique_ptr<SyncLocation> location_;
    TempFolder parent_;
    Runtime rt_;
};

TEST_P(TornManifest, TheNextPassOfEitherDeviceRebuildsItAndKeepsEveryEdit) {
    // Where the cut falls: nothing left, the first byte, inside a path's two-byte letter (not
    // UTF-8 any more), in the middle, and the last brace.
    const std::vector<std::string> cuts = {"empty", "first", "letter", "middle", "last"};
    for (const std::string& cut : cuts) {
        for (int healer = 0; healer < 2; ++healer) {
            SCOPED_TRACE(cut + ", healed by device " + std::to_string(healer));
            SetUp();
            Device a{TempFolder(parent_.path()), "device-a", {}, {}};
            Device b{TempFolder(parent_.path()), "device-b", {}, {}};
            korvane::testing::write_file(a.vault / "Shared.md", "shared");
            korvane::testing::write_file(a.vault / "Caf\xC3\xA9.md", "cafe");
            ASSERT_TRUE(pass(a));
            ASSERT_TRUE(pass(b));
            testing::set_body(a.vault / "Shared.md", "edited on a");
            korvane::testing::write_file(b.vault / "New on b.md", "new on b");
            ASSERT_TRUE(pass(a));
            ASSERT_TRUE(pass(b));
            testing::set_body(a.vault / "Caf\xC3\xA9.md", "cafe edited on a");
            korvane::testing::write_file(b.vault / "Later on b.md", "later on b");

            const std::string whole = manifest();
            std::size_t at = 0;
            if (cut == "first") at = 1;
            if (cut == "letter") at = whole.find("\xC3\xA9") + 1;
            if (cut == "middle") at = whole.size() / 2;
            if (cut == "last") at = whole.size() - 1;
            store_manifest(whole.substr(0, at));

            Device& first = healer == 0 ? a : b;
            Device& second = healer == 0 ? b : a;
            auto healed = pass(first);
            ASSERT_TRUE(healed) << healed.error().detail;
            ASSERT_EQ(healed->notices.size(), 1u);
            EXPECT_EQ(healed->notices[0].find("line"), std::string::npos) << healed->notices[0];
            auto after = pass(second);
            ASSERT_TRUE(after) << after.error().detail;
            EXPECT_TRUE(after->notices.empty());
            ASSERT_TRUE(pass(first));

            const std::set<std::string> expected = {"edited on a", "cafe edited on a", "new on b",
                                                    "later on b"};
            EXPECT_EQ(texts_of(a), expected);
            EXPECT_EQ(texts_of(b), expected);
        }
    }
}

TEST_P(TornManifest, APassWhoseManifestDoesNotReadBackFails) {
    Device a{TempFolder(parent_.path()), "device-a", {}, {}};
    korvane::testing::write_file(a.vault / "N.md", "n");
    std::string why;
    auto inner = location_->open(why);
    // Stores only the first half of every manifest, as a server that fixes up a cut body's
    // length would.
    const SyncProvider& store = *inner;
    testing::ManifestWriterProvider halving(std::move(inner), [&store](std::string_view data) {
        return store.put_manifest(data.substr(0, data.size() / 2)).wait();
    });
    auto sent = a.sync(rt_, halving);
    ASSERT_FALSE(sent);
    EXPECT_NE(sent.error().detail.find("damaged"), std::string::npos) << sent.error().detail;
    auto healed = pass(a);
    ASSERT_TRUE(healed) << healed.error().detail;
    EXPECT_EQ(healed->notices.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Locations, TornManifest, ::testing::ValuesIn(kLocations),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane::sync
