// Several devices, each with its own vault and device id, edit, create, rename and delete notes
// at random and then pass at the same moment against one real location, then settle with a few
// passes one after the other. After settling, every text that some device wrote last and nobody
// replaced or deleted on purpose is on every device (as a note or a conflict copy), exactly
// once, also where no lock works; a note nobody touched is where it was; all vaults hold the same
// notes; and another round of passes changes nothing and skips nothing.
//
// KORVANE_SYNC_MODEL_ROUNDS raises the rounds of each case; KORVANE_SYNC_MODEL_SEED picks the
// seed (printed with every failure); KORVANE_SYNC_MODEL_KEEP_GOING=1 runs every round after a
// failing one, so that a long run counts every edit it loses (each lost text is reported once).
#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "support/apache_dav.hpp"
#include "support/locations.hpp"
#include "support/nginx_dav.hpp"
#include "support/privileges.hpp"
#include "support/rclone_dav.hpp"
#include "support/sync_device.hpp"
#include "support/sync_location.hpp"
#include "support/temp_folder.hpp"
#include "support/vault_notes.hpp"

namespace korvane::sync {
namespace {

namespace fs = std::filesystem;
using korvane::testing::read_file;
using korvane::testing::TempFolder;
using testing::Device;
using testing::LocationKind;
using testing::notes_of;
using testing::SyncLocation;

const std::vector<LocationKind>& kLocations = testing::every_location();

int env_number(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

void put(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    korvane::testing::write_file(path, text);
}

class Fleet {
  public:
    Fleet(const SyncLocation& location, int devices, std::uint32_t seed)
        : location_(location), random_(seed) {
        for (int i = 0; i < devices; ++i) {
            char id[32];
            std::snprintf(id, sizeof id, "device%02d-model", i);
            devices_.emplace_back(new Device{TempFolder(parent_.path()), id, {}, {}});
            // Half the fleet sends its newly stamped notes while the stamping runs, as a
            // WebDAV location does, and half after it.
            devices_.back()->tweak = [early = i % 2 == 0](SyncPassOptions& o) {
                o.allow_mass_delete = true;
                o.send_while_stamping = early;
            };
        }
    }

    Device& device(std::size_t i) { return *devices_[i]; }

    // A note this test wrote; it must survive until someone replaces or deletes it on purpose.
    void write(Device& d, const std::string& rel, const std::string& text) {
        written_.insert(text);
        put(d.vault / rel, text);
    }

    // What a user does on one device between two passes.
    void edit_at_random(Device& d) {
        for (std::size_t n = 1 + pick(3); n > 0; --n) {
            const auto notes = notes_of(d.vault.path());
            const std::size_t roll = pick(100);
            if (notes.empty() || roll < 25) {
                write(d, fresh_path(), fresh_text());
                continue;
            }
            auto it = std::next(notes.begin(), static_cast<std::ptrdiff_t>(pick(notes.size())));
            const fs::path path = d.vault / it->first;
            in_place_.erase(it->second);
            if (roll < 65) {
                replaced_.insert(it->second);
                testing::set_body(path, fresh_text());
            } else if (roll < 85) {
                const fs::path to = d.vault / fresh_path();
                fs::create_directories(to.parent_path());
                fs::rename(path, to);
            } else if (notes.size() > 2) {
                replaced_.insert(it->second);
                fs::remove(path);
            }
        }
    }

    // Every device passes at once, each through its own provider object; a pass may fail here
    // (another device kept winning the manifest), never lose anything.
    std::string pass_together() {
        std::vector<std::unique_ptr<SyncProvider>> providers;
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            std::string why;
            providers.push_back(location_.open(why));
            if (!providers.back()) return "cannot open the location: " + why;
        }
        std::barrier start(static_cast<std::ptrdiff_t>(devices_.size()));
        {
            std::vector<std::jthread> threads;
            for (std::size_t i = 0; i < devices_.size(); ++i)
                threads.emplace_back([&, i] {
                    start.arrive_and_wait();
                    (void)devices_[i]->sync(rt_, *providers[i]);
                });
        }
        return {};
    }

    // One pass of device i; its report, or the failure's text.
    std::string pass_one(std::size_t i, SyncReport* report = nullptr) {
        std::string why;
        auto provider = location_.open(why);
        if (!provider) return "cannot open the location: " + why;
        auto r = devices_[i]->sync(rt_, *provider);
        if (!r) return "the pass of " + devices_[i]->id + " failed: " + r.error().detail;
        if (report) *report = std::move(*r);
        return {};
    }

    // One pass per device in turn; the reports, or the first failure's text.
    std::string pass_in_turn(std::vector<SyncReport>* reports = nullptr) {
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            SyncReport r;
            if (std::string failed = pass_one(i, &r); !failed.empty()) return failed;
            if (reports) reports->push_back(std::move(r));
        }
        return {};
    }

    // Settles with passes in turn, then holds every promise of the model; the problems found.
    std::vector<std::string> settle_and_check() {
        std::vector<std::string> problems;
        for (int round = 0; round < 3; ++round)
            if (std::string failed = pass_in_turn(); !failed.empty()) return {failed};
        std::vector<std::map<std::string, std::string>> before;
        for (const auto& d : devices_) before.push_back(notes_of(d->vault.path()));
        std::vector<SyncReport> reports;
        if (std::string failed = pass_in_turn(&reports); !failed.empty()) return {failed};
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            const SyncReport& r = reports[i];
            const std::string& id = devices_[i]->id;
            for (const std::string& s : r.skipped)
                problems.push_back(id + " still skips " + s + " after settling");
            if (r.uploaded + r.downloaded + r.deleted + r.conflicts.size() > 0)
                problems.push_back(
                    id + " still changes things after settling: " + std::to_string(r.uploaded) +
                    " up, " + std::to_string(r.downloaded) + " down, " +
                    std::to_string(r.conflicts.size()) + " conflict copies");
            const auto now = notes_of(devices_[i]->vault.path());
            for (const auto& [rel, text] : now)
                if (!before[i].contains(rel))
                    problems.push_back(id + " gained " + rel + " after settling");
            if (now != before[0])
                problems.push_back(id + " holds other notes than " + devices_[0]->id + " (" +
                                   std::to_string(now.size()) + " against " +
                                   std::to_string(before[0].size()) + ")");
        }
        std::set<std::string> newly_lost;
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            // Every text this test writes is new, so one text in two notes is one version
            // copied twice.
            std::map<std::string, std::string> where;
            for (const auto& [rel, text] : before[i])
                if (auto [at, fresh] = where.emplace(text, rel); !fresh)
                    problems.push_back("\"" + text + "\" is twice on " + devices_[i]->id + ": " +
                                       at->second + " and " + rel);
            for (const auto& [text, rel] : in_place_)
                if (auto at = where.find(text); at != where.end() && at->second != rel)
                    problems.push_back("\"" + text + "\" moved on " + devices_[i]->id + " from " +
                                       rel + " to " + at->second + " though nobody moved it");
            std::set<std::string> present;
            for (const auto& [rel, text] : before[i]) present.insert(text);
            for (const std::string& t : written_)
                if (!replaced_.contains(t) && !present.contains(t) && !lost_.contains(t)) {
                    problems.push_back("\"" + t + "\" is lost on " + devices_[i]->id);
                    newly_lost.insert(t);
                }
        }
        lost_.insert(newly_lost.begin(), newly_lost.end());
        // What is settled now must stay where it is unless a user moves it.
        in_place_.clear();
        for (const auto& [rel, text] : before[0]) in_place_.emplace(text, rel);
        return problems;
    }

    // The notes of device `i` are settled where they are: a device joining later moves none.
    void keep_in_place(std::size_t i) {
        for (const auto& [rel, text] : notes_of(devices_[i]->vault.path()))
            in_place_.emplace(text, rel);
    }

    // Texts lost so far, and texts written.
    std::size_t lost() const { return lost_.size(); }
    std::size_t written() const { return written_.size(); }

    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }

  private:
    std::string fresh_text() {
        std::string t = "text-" + std::to_string(++counter_);
        written_.insert(t);
        return t;
    }
    std::string fresh_path() {
        static const char* kFolders[] = {"", "Work/", "Work/Deep/", "Home/"};
        return kFolders[pick(4)] + std::string("note") + std::to_string(++counter_) + ".md";
    }

    const SyncLocation& location_;
    std::mt19937 random_;
    TempFolder parent_{fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                    : TempFolder::default_base()};
    std::vector<std::unique_ptr<Device>> devices_;
    Runtime rt_;
    int counter_ = 0;
    // Texts someone replaced or deleted while looking at them; every other text must survive.
    std::set<std::string> written_;
    std::set<std::string> replaced_;
    // Texts at the path they are to stay at (by text): settled, and touched by nobody since.
    std::map<std::string, std::string> in_place_;
    std::set<std::string> lost_;
};

struct Case {
    LocationKind location;
    int devices;
    // Every vault starts with its own Welcome.md and Ideas.md, but one that starts empty, and
    // they join by merging.
    bool same_path_notes;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.location.name << ", " << c.devices << " devices"
         << (c.same_path_notes ? ", same-path notes" : "");
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.location.name) + "_" + std::to_string(info.param.devices) +
           "devices" + (info.param.same_path_notes ? "_JoinedWithSamePathNotes" : "");
}

class SyncSimultaneousModel : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        std::string why;
        location_ = GetParam().location.start(why);
        if (!location_) KORVANE_SKIP_OR_FAIL_IN_CI(why);
    }
    std::unique_ptr<SyncLocation> location_;
};

// Stops the case at its first failing round, unless asked to go on: later rounds would mostly
// repeat it.
#define EXPECT_SETTLED(fleet, what)                                                 \
    do {                                                                            \
        const auto problems = (fleet).settle_and_check();                           \
        if (!problems.empty()) {                                                    \
            std::string text;                                                       \
            for (std::size_t p = 0; p < problems.size() && p < 8; ++p)              \
                text += "\n  " + problems[p];                                       \
            if (problems.size() > 8)                                                \
                text += "\n  and " + std::to_string(problems.size() - 8) + " more"; \
            ADD_FAILURE() << "seed " << seed << ", " << what << ":" << text;        \
            if (!keep_going) return;                                                \
        }                                                                           \
    } while (false)

TEST_P(SyncSimultaneousModel, EveryTextSurvivesAndTheDevicesSettle) {
    const Case& c = GetParam();
    const auto seed = static_cast<std::uint32_t>(env_number("KORVANE_SYNC_MODEL_SEED", 1));
    const int rounds = env_number("KORVANE_SYNC_MODEL_ROUNDS", c.devices >= 5 ? 12 : 20);
    const bool keep_going = env_number("KORVANE_SYNC_MODEL_KEEP_GOING", 0) != 0;
    Fleet fleet(*location_, c.devices, seed + static_cast<std::uint32_t>(c.devices));
    if (c.same_path_notes) {
        for (int i = 1; i < c.devices; ++i) {
            fleet.write(fleet.device(i), "Welcome.md", "welcome on device " + std::to_string(i));
            fleet.write(fleet.device(i), "Ideas.md", "ideas of device " + std::to_string(i));
        }
        // Device 0 joins empty, after some of the others and before the rest.
        std::vector<std::size_t> order;
        for (int i = 1; i < c.devices; ++i) order.push_back(static_cast<std::size_t>(i));
        order.insert(order.begin() + c.devices / 2, 0);
        for (std::size_t i : order) {
            if (std::string failed = fleet.pass_one(i); !failed.empty())
                FAIL() << "seed " << seed << ", joining: " << failed;
            if (i == order.front()) fleet.keep_in_place(i);
        }
        EXPECT_SETTLED(fleet, "after joining");
    }
    for (int round = 1; round <= rounds; ++round) {
        for (int i = 0; i < c.devices; ++i) fleet.edit_at_random(fleet.device(i));
        if (std::string failed = fleet.pass_together(); !failed.empty()) FAIL() << failed;
        EXPECT_SETTLED(fleet, "round " + std::to_string(round));
    }
    std::printf("%d rounds, %zu texts written, %zu lost\n", rounds, fleet.written(), fleet.lost());
}

// Locations where no lock works: every manifest write replaces what is there (Unguarded), the
// folder's compare and replace run with nothing between them (FolderWithoutLock), or the
// devices' own WebDAV writes go to a server made to honour no lock and no condition
// (HonouringNothing) or write around a lock another program holds for ever
// (UnderAStandingLock). The conflict rule and the read-back alone keep the edits, and a copy of a
// version that won after all is dropped, so there too each version is kept once.
const std::vector<LocationKind> kUnguardedLocations = {
    {"UnguardedFolder", &testing::FolderLocation::start_unguarded},
    {"UnguardedApache", &testing::DavLocation<korvane::testing::ApacheDav>::start_unguarded},
    {"UnguardedNginx", &testing::DavLocation<korvane::testing::NginxDav>::start_unguarded},
};
// Run with five devices only: three add little where nothing keeps the writers apart, and the
// run of the whole model stays within minutes.
const std::vector<LocationKind> kNoLockLocations = {
    {"FolderWithoutLock", &testing::FolderLocation::start_without_lock},
    {"ApacheHonouringNothing",
     &testing::DavLocation<korvane::testing::ApacheDav>::start_honouring_nothing},
    {"NginxHonouringNothing",
     &testing::DavLocation<korvane::testing::NginxDav>::start_honouring_nothing},
    {"RcloneHonouringNothing",
     &testing::DavLocation<korvane::testing::RcloneDav>::start_honouring_nothing},
    {"ApacheUnderAStandingLock",
     &testing::DavLocation<korvane::testing::ApacheDav>::start_under_a_standing_lock},
    {"RcloneUnderAStandingLock",
     &testing::DavLocation<korvane::testing::RcloneDav>::start_under_a_standing_lock},
};

std::vector<Case> model_cases() {
    std::vector<Case> out;
    for (const LocationKind& l : kLocations) {
        for (int n : {2, 3, 5}) out.push_back({l, n, false});
        for (int n : {3, 5}) out.push_back({l, n, true});
    }
    for (const LocationKind& l : kUnguardedLocations) {
        for (int n : {3, 5}) out.push_back({l, n, false});
        out.push_back({l, 5, true});
    }
    for (const LocationKind& l : kNoLockLocations)
        for (bool joined : {false, true}) out.push_back({l, 5, joined});
    return out;
}
INSTANTIATE_TEST_SUITE_P(Locations, SyncSimultaneousModel, ::testing::ValuesIn(model_cases()),
                         case_name);

// A lost manifest write, made without a race: the location's manifest is put back to what it
// was before B's pass, as a compare-and-swap that let two writers through would leave it.
class SyncLostManifestWrite : public ::testing::TestWithParam<LocationKind> {};

TEST_P(SyncLostManifestWrite, BothEditsSurviveOnBothDevices) {
    std::string why;
    auto location = GetParam().start(why);
    if (!location) KORVANE_SKIP_OR_FAIL_IN_CI(why);
    Fleet fleet(*location, 2, 0);
    Device& a = fleet.device(0);
    Device& b = fleet.device(1);
    fleet.write(a, "N.md", "agreed");
    fleet.write(a, "other.md", "other");
    for (std::size_t i : {0u, 1u, 0u}) ASSERT_EQ(fleet.pass_one(i), "");
    auto reader = location->open(why);
    ASSERT_TRUE(reader) << why;
    const std::string saved = reader->get_object(kManifestObject).wait().value();

    testing::set_body(b.vault / "N.md", "edited on b");
    ASSERT_EQ(fleet.pass_one(1), "");
    auto writer = location->open(why);
    ASSERT_TRUE(writer) << why;
    ASSERT_TRUE(writer->get_object(kManifestObject).wait());
    ASSERT_TRUE(writer->put_manifest(saved).wait());
    testing::set_body(a.vault / "N.md", "edited on a");
    ASSERT_EQ(fleet.pass_one(0), "");
    for (int round = 0; round < 3; ++round) ASSERT_EQ(fleet.pass_in_turn(), "");

    for (Device* d : {&a, &b}) {
        std::set<std::string> texts;
        for (const auto& [rel, text] : notes_of(d->vault.path())) texts.insert(text);
        EXPECT_TRUE(texts.contains("edited on a")) << "lost on " << d->id;
        EXPECT_TRUE(texts.contains("edited on b")) << "lost on " << d->id;
    }
}

INSTANTIATE_TEST_SUITE_P(Locations, SyncLostManifestWrite, ::testing::ValuesIn(kLocations),
                         [](const auto& info) { return std::string(info.param.name); });

// Two overwrites where no lock works, played one after the other. A's write (an edit, or a new
// note) is replaced before A reads it back, but only after C took A's version from it; later
// A's next version replaces C's edit of that version after C read its own write back. A's next
// version must not pass, on C, for the one C already built on, or C's version replaces it
// everywhere. Killed: A stops right after its write, before it reads anything back or replaces
// its base, so only the pending base it left knows what it made.
struct Overwrite {
    bool new_note;
    bool killed;
};

void PrintTo(const Overwrite& w, std::ostream* out) {
    *out << (w.new_note ? "a new note" : "an edit") << (w.killed ? ", killed before its base" : "");
}

class SyncOverwrittenVersions : public ::testing::TestWithParam<Overwrite> {};

TEST_P(SyncOverwrittenVersions, AVersionMadeAfterALostWriteIsNotTakenForTheLostOne) {
    const auto [new_note, killed] = GetParam();
    TempFolder location, vaults;
    const fs::path manifest = location / "Korvane/manifest.json";
    Device a{TempFolder(vaults.path()), "device-a", {}, {}};
    Device c{TempFolder(vaults.path()), "device-c", {}, {}};
    Runtime rt;
    if (!new_note) put(a.vault / "N.md", "agreed");
    put(a.vault / "other.md", "other");
    for (Device* d : {&a, &c, &a}) ASSERT_TRUE(d->sync(rt, location.path()));

    if (new_note)
        put(a.vault / "N.md", "first on a");
    else
        testing::set_body(a.vault / "N.md", "first on a");
    const std::string before_a = read_file(manifest);
    testing::ManifestWriterProvider overwritten(
        std::make_unique<LocalFolderProvider>(location.path()),
        [&](std::string_view data) -> Status {
            TRY(write_file_atomic(manifest, data));
            EXPECT_TRUE(c.sync(rt, location.path()));
            TRY(write_file_atomic(manifest, before_a));
            if (killed) return fail(ErrorKind::Io, "the device stopped here");
            return {};
        });
    ASSERT_EQ(a.sync(rt, overwritten).has_value(), !killed);
    ASSERT_EQ(testing::body_of(read_file(c.vault / "N.md")), "first on a");

    testing::set_body(a.vault / "N.md", "second on a");
    testing::set_body(c.vault / "N.md", "edited on c");
    ASSERT_TRUE(c.sync(rt, location.path()));
    ASSERT_TRUE(write_file_atomic(manifest, before_a));
    ASSERT_TRUE(a.sync(rt, location.path()));
    for (int round = 0; round < 3; ++round)
        for (Device* d : {&c, &a}) ASSERT_TRUE(d->sync(rt, location.path()));

    for (Device* d : {&a, &c}) {
        std::set<std::string> texts;
        for (const auto& [rel, text] : notes_of(d->vault.path())) texts.insert(text);
        EXPECT_TRUE(texts.contains("second on a")) << "lost on " << d->id;
        EXPECT_TRUE(texts.contains("edited on c")) << "lost on " << d->id;
    }
}

INSTANTIATE_TEST_SUITE_P(Writes, SyncOverwrittenVersions,
                         ::testing::Values(Overwrite{false, false}, Overwrite{true, false},
                                           Overwrite{false, true}, Overwrite{true, true}),
                         [](const auto& info) {
                             return std::string(info.param.new_note ? "NewNote" : "Edit") +
                                    (info.param.killed ? "KilledBeforeItsBase" : "");
                         });

// A copy made in a pass whose manifest write the location lost, of a version that then wins at
// its note after all (here the user deletes the note, so the location's version comes back):
// the copy is that version once more and goes, on every device, so the version is kept once.
TEST(SyncLostWriteCopies, ACopyOfTheVersionThatWonIsNotKept) {
    TempFolder location, vaults;
    const fs::path manifest = location / "Korvane/manifest.json";
    Device d{TempFolder(vaults.path()), "device-d", {}, {}};
    Device e{TempFolder(vaults.path()), "device-e", {}, {}};
    Runtime rt;
    put(e.vault / "N.md", "agreed");
    put(e.vault / "other.md", "other");
    for (Device* x : {&e, &d, &e}) ASSERT_TRUE(x->sync(rt, location.path()));

    testing::set_body(e.vault / "N.md", "from e");
    ASSERT_TRUE(e.sync(rt, location.path()));
    const std::string with_e = read_file(manifest);
    testing::set_body(d.vault / "N.md", "from d");
    testing::ManifestWriterProvider lost(std::make_unique<LocalFolderProvider>(location.path()),
                                         [&](std::string_view data) -> Status {
                                             TRY(write_file_atomic(manifest, data));
                                             return write_file_atomic(manifest, with_e);
                                         });
    const auto conflicted = d.sync(rt, lost);
    ASSERT_TRUE(conflicted);
    ASSERT_EQ(conflicted->conflicts.size(), 1u);

    fs::remove(d.vault / "N.md");
    for (int round = 0; round < 3; ++round)
        for (Device* x : {&d, &e}) ASSERT_TRUE(x->sync(rt, location.path()));

    for (Device* x : {&d, &e}) {
        std::multiset<std::string> texts;
        for (const auto& [rel, text] : notes_of(x->vault.path())) texts.insert(text);
        EXPECT_EQ(texts, (std::multiset<std::string>{"from e", "other"})) << "on " << x->id;
    }
}

// A rename that won at the location while the edit made at the same moment on another device
// was lost there: the edit, sent again, is merged into the renamed note. The lost write must
// not make the rename look like a version made apart from the edit, or the old text comes back
// as a copy at the new name.
TEST(SyncLostWriteCopies, ARenameAndAnEditMadeAtOnceMergeAfterTheEditsWriteIsLost) {
    TempFolder location, vaults;
    const fs::path manifest = location / "Korvane/manifest.json";
    Device a{TempFolder(vaults.path()), "device-a", {}, {}};
    Device b{TempFolder(vaults.path()), "device-b", {}, {}};
    Runtime rt;
    put(a.vault / "N.md", "agreed");
    put(a.vault / "other.md", "other");
    for (Device* x : {&a, &b, &a}) ASSERT_TRUE(x->sync(rt, location.path()));

    const std::string agreed = read_file(manifest);
    fs::rename(a.vault / "N.md", a.vault / "M.md");
    ASSERT_TRUE(a.sync(rt, location.path()));
    const std::string renamed = read_file(manifest);
    ASSERT_TRUE(write_file_atomic(manifest, agreed));
    testing::set_body(b.vault / "N.md", "edited on b");
    testing::ManifestWriterProvider lost(std::make_unique<LocalFolderProvider>(location.path()),
                                         [&](std::string_view data) -> Status {
                                             TRY(write_file_atomic(manifest, data));
                                             return write_file_atomic(manifest, renamed);
                                         });
    ASSERT_TRUE(b.sync(rt, lost));
    for (int round = 0; round < 3; ++round)
        for (Device* x : {&b, &a}) ASSERT_TRUE(x->sync(rt, location.path()));

    for (Device* x : {&a, &b})
        EXPECT_EQ(notes_of(x->vault.path()), (std::map<std::string, std::string>{
                                                 {"M.md", "edited on b"}, {"other.md", "other"}}))
            << "on " << x->id;
}

}  // namespace
}  // namespace korvane::sync
