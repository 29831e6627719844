// Random edits, renames, deletes and syncs on two devices through one real location with
// faults injected. Afterwards both vaults hold the same notes, no text that nobody replaced
// or deleted on purpose is gone, and nothing outside the vaults and the location changed.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "support/faulty_provider.hpp"
#include "support/sync_device.hpp"
#include "support/temp_folder.hpp"
#include "support/vault_notes.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;
using korvane::testing::read_file;
using korvane::testing::TempFolder;
using testing::Device;
using testing::FaultyProvider;
using testing::notes_of;
using testing::snapshot;

// Creates the parent folders first, since a fresh path may lie in a subfolder such as "Work/Deep/"
// that the vault does not have yet.
void put(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    korvane::testing::write_file(path, text);
}

// The world of one random history. The parent folder must stay declared before the location, the
// bystander and the devices, because members are initialised in that order and these are built
// from its path; it also outlives them on destruction.
struct Model {
    std::mt19937 random;
    // On a memory file system when there is one: the passes flush every write.
    TempFolder parent{fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                   : TempFolder::default_base()};
    fs::path location = parent / "location";
    fs::path bystander = parent / "bystander";
    Device a{TempFolder(parent.path()), "aaaaaaaa-model", {}, {}};
    Device b{TempFolder(parent.path()), "bbbbbbbb-model", {}, {}};
    Runtime rt;
    int counter = 0;
    // Texts someone replaced or deleted while looking at them; every other text must survive.
    std::set<std::string> written;
    std::set<std::string> replaced;

    explicit Model(std::uint32_t seed) : random(seed) {
        fs::create_directories(location);
        put(bystander / "keep.md", "not in any vault");
        // A random history may delete a large share of a small vault on purpose, so both devices
        // opt in to mass deletes.
        for (Device* d : {&a, &b})
            d->tweak = [](SyncPassOptions& o) { o.allow_mass_delete = true; };
    }

    // Needs n of at least 1: for 0 the upper bound would wrap around to the largest value. The
    // standard does not fix the distribution's algorithm, so a seed may give another history with
    // another standard library.
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    }

    std::string fresh_text() {
        // The counter also numbers the paths, so no text or file name is made twice in a history.
        // A text can therefore be recognised wherever it ends up, and a new note or a rename never
        // lands on an existing file.
        std::string t = "text-" + std::to_string(++counter);
        written.insert(t);
        return t;
    }
    std::string fresh_path() {
        static const char* kFolders[] = {"", "Work/", "Work/Deep/", "Home/"};
        return kFolders[pick(4)] + std::string("note") + std::to_string(++counter) + ".md";
    }

    // Does one thing on one device, by a roll from 0 to 99: below 15 creates a note, below 45
    // edits, below 55 renames, below 62 deletes, and the rest syncs. An empty vault always gets a
    // new note, and a delete roll with two notes or fewer syncs instead.
    void step(Device& d, FaultyProvider& provider) {
        const auto notes = notes_of(d.vault.path());
        const std::size_t roll = pick(100);
        if (notes.empty() || roll < 15) {
            put(d.vault / fresh_path(), fresh_text());
            return;
        }
        auto it = std::next(notes.begin(), static_cast<std::ptrdiff_t>(pick(notes.size())));
        const fs::path path = d.vault / it->first;
        if (roll < 45) {
            // Gives up only the text this device sees. If the other device has meanwhile written a
            // different one into the same note, that text is not marked and has to survive the
            // merge.
            replaced.insert(it->second);
            const std::string text = read_file(path);
            // Keeps a leading block between "---" lines and replaces only the body. The closing
            // marker is five characters with its line breaks, so a marker found at 9 keeps the
            // first 14 characters.
            const std::size_t end =
                text.starts_with("---\n") ? text.find("\n---\n") : std::string::npos;
            put(path, (end == std::string::npos ? std::string{} : text.substr(0, end + 5)) +
                          fresh_text());
        } else if (roll < 55) {
            const fs::path to = d.vault / fresh_path();
            fs::create_directories(to.parent_path());
            fs::rename(path, to);
        } else if (roll < 62 && notes.size() > 2) {
            replaced.insert(it->second);
            fs::remove(path);
        } else {
            // These faults come on top of the random ones, and both may be set for one pass. The
            // pass may fail, so its result is dropped and only the final state is judged.
            if (pick(10) == 0)
                provider.fail_next("get_blob", CoreError{ErrorKind::NotFound, "gone", 0});
            if (pick(20) == 0)
                provider.fail_next("put_blob", CoreError{ErrorKind::AuthRequired, "sign in", 0});
            (void)d.sync(rt, provider);
        }
    }
};

// Three seeds a test, so that each stays well within the time a test may take under the
// sanitizers.
void random_histories_converge(std::initializer_list<std::uint32_t> seeds) {
    for (std::uint32_t seed : seeds) {
        SCOPED_TRACE(seed);
        Model m(seed);
        const auto outside = snapshot(m.bystander);
        // Either device may go through either provider, so both meet both fault sequences. These
        // have different seeds: 14 and 26 for seed 2.
        FaultyProvider pa(m.location), pb(m.location);
        pa.fail_randomly(0.05, seed * 7);
        pb.fail_randomly(0.05, seed * 13);
        for (int i = 0; i < 700; ++i) m.step(m.pick(2) == 0 ? m.a : m.b, m.pick(2) == 0 ? pa : pb);

        // No faults from here on. One round is not enough: a goes first, so what b uploads in the
        // first round reaches a only in the second.
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(m.a.sync(m.rt, m.location));
            ASSERT_TRUE(m.b.sync(m.rt, m.location));
        }
        const auto on_a = notes_of(m.a.vault.path());
        const auto on_b = notes_of(m.b.vault.path());
        EXPECT_EQ(on_a, on_b);
        std::set<std::string> present;
        // Texts are looked up without their paths, because a rename may have moved them.
        for (const auto& [rel, text] : on_a) present.insert(text);
        for (const std::string& t : m.written)
            if (!m.replaced.contains(t)) EXPECT_TRUE(present.contains(t)) << t << " was lost";
        EXPECT_EQ(snapshot(m.bystander), outside);
        EXPECT_EQ(korvane::testing::names_in(m.location), std::vector<std::string>{"Korvane"});
        // The four are the location, the bystander and the two vaults; anything more was left
        // behind beside them.
        EXPECT_EQ(korvane::testing::names_in(m.parent.path()).size(), 4u);
    }
}

TEST(SyncTwoDeviceModel, RandomHistoriesConvergeWithoutLosingText) {
    random_histories_converge({1u, 2u, 3u});
}

TEST(SyncTwoDeviceModel, MoreRandomHistoriesConvergeWithoutLosingText) {
    random_histories_converge({4u, 5u, 6u});
}

}  // namespace
}  // namespace korvane::sync
