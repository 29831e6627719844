#include "sync/engine/pass.hpp"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <ranges>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "base/fs/fsutil.hpp"
#include "base/parallel.hpp"
#include "base/text/ascii.hpp"
#include "base/text/unicode.hpp"
#include "base/text/utf8.hpp"
#include "base/timefmt.hpp"
#include "base/uuid.hpp"
#include "markdown/markdown_meta.hpp"
#include "notes/paths.hpp"
#include "notes/read_write.hpp"
#include "os/allocator.hpp"
#include "sync/engine/base_store.hpp"
#include "sync/engine/blobs.hpp"
#include "sync/engine/classify.hpp"
#include "sync/engine/conflict_copy.hpp"
#include "sync/engine/local_manifest.hpp"
#include "sync/engine/merge.hpp"
#include "sync/engine/remote_manifest.hpp"
#include "sync/engine/scan.hpp"
#include "sync/engine/scan_cache.hpp"
#include "vault/identity.hpp"
#include "vault/state.hpp"

namespace korvane::sync {

namespace {

bool same_resources_and_folders(const Manifest& a, const Manifest& b) {
    return a.resources == b.resources && a.folders == b.folders;
}

// The notes whose record this pass changed at the location (`sent` against `before`) and that
// the location, read back right after the write, does not hold as sent. A record that differs
// there was written by a device that may not have seen this one (a counter tells nothing when
// that device's own base was ahead), so it is taken as lost: at worst the next pass keeps one
// copy too many.
std::vector<std::string> lost_writes(const Manifest& sent, const Manifest& before,
                                     const Manifest& back) {
    std::vector<std::string> lost;
    for (const auto& [id, r] : sent.resources) {
        auto was = before.resources.find(id);
        if (was != before.resources.end() && was->second == r) continue;
        auto now = back.resources.find(id);
        if (now == back.resources.end() || now->second != r) lost.push_back(id);
    }
    return lost;
}

// What the next base holds for a note whose write the location lost: the state both sides
// agreed on before, so that the next pass sees this device's version as a change of its own
// against the version the location's record was made from. Other devices may have taken `sent`
// before it was lost, so the next version made here must never carry its counter again: the
// base remembers that counter apart (`made`), not as something its record knows of. A note new
// in this pass keeps `sent` as agreed: the next pass then sends it again, or a deletion of it.
Resource after_lost_write(const std::map<std::string, Resource>& base, const Resource& sent) {
    auto b = base.find(sent.id);
    return b == base.end() ? sent : b->second;
}

// Counters this device gave versions that the next base's records do not show (`made`): kept
// until a record shows them.
void carry_made(Manifest& next, const Manifest& base, const std::string& device_id) {
    next.made.clear();
    for (const auto& [id, c] : base.made) {
        auto r = next.resources.find(id);
        if (r == next.resources.end() || own_counter(r->second, device_id) < c) next.made[id] = c;
    }
}

// A pass that stopped after its manifest write and before its base was replaced, or whose
// write then failed, left its next base as the pending file: the location, and other devices
// through it, may hold the versions it made. Their counters are remembered so that none is
// given again; nothing else of that file is trusted. Whether there was such a file.
bool take_pending_counters(Manifest& base, const fs::path& pending, const std::string& device_id) {
    if (!exists_nofollow(pending)) return false;
    auto bytes = read_whole_file(pending, false);
    if (!bytes || find_utf8_error(*bytes)) return true;
    auto left = read_manifest_text(*bytes);
    if (!left) return true;
    auto remember = [&](const std::string& id, std::uint64_t c) {
        auto b = base.resources.find(id);
        const std::uint64_t known =
            b == base.resources.end() ? 0 : own_counter(b->second, device_id);
        if (c > known && c > made_floor(base, id)) base.made[id] = c;
    };
    for (const auto& [id, r] : left->resources) remember(id, own_counter(r, device_id));
    for (const auto& [id, c] : left->made) remember(id, c);
    return true;
}

// n of m notes are a mass deletion when n >= 10 and n is more than 20 % of m.
bool is_mass_deletion(std::uint64_t n, std::uint64_t m) {
    return n >= 10 && n * 100 > m * 20;
}

bool ascii_case_equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// Errors that end the pass even inside a conflict copy.
bool is_fatal_for_conflict(const CoreError& e) {
    switch (e.kind) {
        case ErrorKind::AuthRequired:
        case ErrorKind::QuotaExceeded:
        case ErrorKind::VaultMismatch:
        case ErrorKind::UpdateRequired:
        case ErrorKind::KeyChanged:
            return true;
        default:
            return false;
    }
}

// A failure of one local file (a name this file system refuses, a permission, a note that is
// not UTF-8, a file changed meanwhile): the entry is skipped and decided again next pass.
bool is_local_entry_failure(const CoreError& e) {
    switch (e.kind) {
        case ErrorKind::Io:
        case ErrorKind::Encoding:
        case ErrorKind::Modified:
        case ErrorKind::NotFound:
        case ErrorKind::AlreadyExists:
        case ErrorKind::InvalidName:
        case ErrorKind::OutsideVault:
        case ErrorKind::TooLarge:
            return true;
        default:
            return false;
    }
}

std::optional<fs::path> canonical_or_none(const fs::path& path) {
    std::error_code ec;
    fs::path c = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return c;
}

constexpr std::string_view kDamagedManifestNotice =
    "The sync location's list of notes was damaged (cut short or unreadable). It was rebuilt "
    "from the notes on this device and the files at the location; no note was lost.";

// Blob uploads, or fetches, that may be in flight at once.
constexpr std::size_t kUploadsInFlight = 8;

// Downloads whose blobs are fetched ahead at a time, and the bytes they may hold together (a
// blob is at most one note, 8 MiB, so a window never holds more than this plus the fetches
// already running).
constexpr std::size_t kPrefetchWindow = 64;
constexpr std::uint64_t kPrefetchBytes = 64ull << 20;

// The blobs of notes given their first id, sent from the texts the stamping staged while it
// goes on staging, flushing and putting the notes in place: such a note is an upload whatever
// the plan finds, since no other side knows its id. A text counts as sent only for a note the
// local manifest then holds under the same hash; a note whose stamping fails after its blob
// went leaves that blob unnamed at the location, where the clean-up takes it like any other.
class StagedSends {
  public:
    explicit StagedSends(const SyncPassOptions& o) : o_(o) {}
    StagedSends(const StagedSends&) = delete;
    StagedSends& operator=(const StagedSends&) = delete;
    // A pass that ends early sends nothing more.
    ~StagedSends() {
        {
            std::lock_guard lock(mutex_);
            stop_locked();
        }
        work_.notify_all();
        room_.notify_all();
    }

    // Queues `bytes` as the blob `hash`; waits while the texts not yet sent hold
    // `kStagedSendBytes`. After a failed send nothing more is queued: the plan's uploads send
    // the rest, and meet the failure themselves.
    void offer(std::string hash, std::string bytes) {
        if (bytes.size() > kMaxSyncNoteBytes) return;
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] {
            return stopped_ || held_ == 0 || held_ + bytes.size() <= kStagedSendBytes;
        });
        if (stopped_ || finished_) return;
        if (workers_.empty())
            for (std::size_t t = 0; t < kUploadsInFlight; ++t)
                workers_.emplace_back([this] { run(); });
        held_ += bytes.size();
        queue_.emplace_back(std::move(hash), std::move(bytes));
        work_.notify_one();
    }

    // Nothing more is offered; returns once every queued text was sent or dropped.
    void finish() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        work_.notify_all();
        workers_.clear();
    }

    // After `finish`: whether the blob `hash` was stored.
    bool sent(const std::string& hash) const { return sent_.contains(hash); }

  private:
    void stop_locked() {
        stopped_ = true;
        for (const auto& queued : queue_) held_ -= queued.second.size();
        queue_.clear();
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return stopped_ || finished_ || !queue_.empty(); });
            if (stopped_ || queue_.empty()) return;
            auto [hash, bytes] = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            const bool stored =
                !o_.cancel.cancelled() && with_provider_retry(o_.retry, "put_blob", [&] {
                                              return o_.provider->put_blob(hash, bytes).wait();
                                          }).has_value();
            const std::size_t size = bytes.size();
            std::string().swap(bytes);
            lock.lock();
            held_ -= size;
            if (stored)
                sent_.insert(std::move(hash));
            else
                stop_locked();
            room_.notify_all();
        }
    }

    const SyncPassOptions& o_;
    std::mutex mutex_;
    std::condition_variable work_, room_;
    std::deque<std::pair<std::string, std::string>> queue_;
    std::uint64_t held_ = 0;
    bool finished_ = false;
    bool stopped_ = false;
    std::unordered_set<std::string> sent_;
    // Last: joined before the rest goes.
    std::vector<std::jthread> workers_;
};

// How one download entry ended. Crowded: the place holds another note of this vault; decided
// again once every other entry ran, since a move of this pass may free it.
enum class Outcome { Downloaded, Renamed, Conflict, Skipped, Crowded, Placed };

// Notes this pass reads and writes stay within what a later pass can sync.
Result<std::string> within_note_limit(Result<std::string> bytes) {
    if (bytes && bytes->size() > kMaxSyncNoteBytes)
        return fail(ErrorKind::TooLarge, "The location's version is larger than a note may be");
    return bytes;
}

// Each path once, in the order first met.
void drop_repeats(std::vector<std::string>& paths) {
    std::set<std::string> seen;
    std::erase_if(paths, [&](const std::string& p) { return !seen.insert(p).second; });
}

// A task that ends before the pass returns, by whatever path it returns: it works with the
// pass's options and provider.
template <class T>
struct Joined {
    TaskHandle<T> handle;
    ~Joined() {
        if (handle.valid()) (void)handle.wait();
    }
};

// What passes that have reported still have to free. Freeing the copies of 50,000 records
// and giving the memory back took a tenth of a pass, which the user need not wait for; a pass
// starts only once the earlier ones' are gone, so two passes' records are never held at once.
struct Leftovers {
    std::mutex mutex;
    std::condition_variable gone;
    std::size_t pieces = 0;
};

Leftovers& leftovers() {
    static Leftovers* kept = new Leftovers;  // outlives every thread that frees
    return *kept;
}

// Runs `step` on a thread of the kept pool. A thread that could not be started leaves the step
// queued for the pool's others: the pass has landed, and must not end as failed for it.
void hand_to_pool(std::function<void()> step) {
    try {
        run_later(std::move(step));
    } catch (const std::system_error&) {
    }
}

// One share of the freeing is done; after the last the memory goes back, on a thread of the
// pool, and only then may the next pass start.
void share_freed(Leftovers& l) {
    {
        std::lock_guard lock(l.mutex);
        if (--l.pieces > 0) return;
        ++l.pieces;  // the giving back itself
    }
    hand_to_pool([&l] {
        os::release_free_memory();
        std::lock_guard lock(l.mutex);
        --l.pieces;
        l.gone.notify_all();
    });
}

// Each piece is freed on a thread of its own (each heap's share at once); the pass's other
// locals are one more share, freed as it returns.
template <class... Piece>
void free_after_report(Piece&&... pieces) {
    Leftovers& l = leftovers();
    {
        std::lock_guard lock(l.mutex);
        l.pieces += sizeof...(Piece) + 1;
    }
    const auto hand_on = [&l](auto piece) {
        hand_to_pool([&l, held = std::make_shared<decltype(piece)>(std::move(piece))]() mutable {
            held.reset();
            share_freed(l);
        });
    };
    (hand_on(std::move(pieces)), ...);
}

// The state of one pass while its plan runs.
struct Pass {
    const SyncPassOptions& o;
    const fs::path& root;
    Clock& clock;
    const Manifest& base;
    const LocalScan& scan;
    Manifest local;
    // The location's records this pass works from: its manifest as read, or a copy of it with
    // the entries this vault cannot hold taken out.
    const Manifest& remote;
    SyncReport report;
    std::set<std::string> kept;
    std::set<std::string> conflict_ids;
    std::vector<std::string> bad_blobs;
    // Remote entries this vault cannot hold; they stay at the location as they are.
    std::map<std::string, Resource> held_back;
    // The location's records that this pass took in (a note downloaded, moved or trashed here,
    // an edit of the location written into a note moved here), kept for an attempt that ends
    // before its manifest lands.
    std::map<std::string, Resource> arrived;
    // Downloads whose place held another note, and whether they are being decided again.
    std::vector<std::string> crowded;
    bool placing = false;
    // The blobs sent while the stamping ran, when they were.
    StagedSends* staged_sends = nullptr;

    void self_write(const fs::path& path) {
        if (!o.tracker) return;
        if (auto c = canonical_or_none(path))
            vault::note_self_write(*o.tracker, *c);
        else
            vault::note_self_write(*o.tracker, path);
    }

    void skip(std::string_view what, const std::string& id) {
        report.skipped.emplace_back(what);
        kept.insert(id);
    }

    void bad_blob(const std::string& hash) {
        if (!hash.empty() && std::ranges::find(bad_blobs, hash) == bad_blobs.end())
            bad_blobs.push_back(hash);
    }

    // The counter this device's next change of `id` counts past besides the record's own.
    std::uint64_t floor(const std::string& id) const { return made_floor(base, id); }

    const Resource* find(const Manifest& m, const std::string& id) const {
        auto it = m.resources.find(id);
        return it == m.resources.end() ? nullptr : &it->second;
    }

    // The note's bytes as they are now, sent under their own hash (the note may have changed
    // since the scan), and that hash recorded. A note that cannot be read is skipped; a blob
    // that cannot be stored ends the pass.
    // One upload read and sent, before its outcome is applied in plan order.
    struct Sent {
        // None for a note sent while the stamping ran.
        std::optional<fs::path> target;
        std::string hash;
        bool readable = false;
        bool too_large = false;
        Status status;
    };

    // `target` is the note's path resolved as `notes::resolve_vault_entry` does.
    Sent send(const Result<fs::path>& target) const {
        Sent out;
        if (!target) return out;
        out.target = *target;
        auto bytes = read_whole_file(*target, false);
        if (!bytes || find_utf8_error(*bytes)) return out;
        out.readable = true;
        // The bound every device reads notes with applies to what is sent, id stamping
        // included: a note sent past it would be skipped on every other device for ever.
        if (bytes->size() > kMaxSyncNoteBytes) {
            out.too_large = true;
            return out;
        }
        out.hash = notes::content_hash(*bytes);
        out.status = with_provider_retry(
            o.retry, "put_blob", [&] { return o.provider->put_blob(out.hash, *bytes).wait(); });
        return out;
    }

    Status apply_upload(const std::string& id, const Sent& sent) {
        Resource& l = local.resources.at(id);
        if (!sent.readable) {
            if (spdlog::should_log(spdlog::level::warn))
                spdlog::warn("sync: cannot read {} for upload; skipping it",
                             short_log_hash(l.path));
            skip(l.path, id);
            return {};
        }
        if (sent.too_large) {
            spdlog::warn("sync: {} is larger than a note may be; not sent", short_log_hash(l.path));
            report.notices.push_back(fmt::format(
                "{} was not synced: it is larger than 8 MiB (8,388,608 bytes), the "
                "most a synced note may hold. Make it smaller, or split it, to sync it.",
                l.path));
            skip(l.path, id);
            return {};
        }
        TRY(sent.status);
        if (sent.hash != l.hash) {
            l.hash = sent.hash;
            record_change(l, o.device_id, floor(id));
        }
        // The version sent must be newer than the location's and made knowing of it (an edit
        // that wins over a deletion made elsewhere, a move that wins over another device's
        // move by the same counter), or the merge and the other devices keep both apart.
        if (const Resource* r = find(remote, id);
            r && (!(l.rev > r->rev) || lineage(l, *r) != Lineage::Newer))
            record_change_over(l, *r, o.device_id, floor(id));
        if (sent.target) self_write(*sent.target);
        ++report.uploaded;
        return {};
    }

    // The note's bytes as they are now, sent under their own hash (the note may have changed
    // since the scan), and that hash recorded. A note that cannot be read is skipped; a blob
    // that cannot be stored ends the pass.
    Status upload(const std::string& id) {
        auto found = local.resources.find(id);
        if (found == local.resources.end())
            return fail(ErrorKind::Sync, "Resource " + id + " disappeared from the manifest");
        return apply_upload(id, send(notes::resolve_vault_entry(root, found->second.path)));
    }

    // A run of uploads, several in flight at once; outcomes are applied in plan order and the
    // first failure ends the run (no new upload starts once one failed).
    Status upload_run(const std::vector<std::string>& run) {
        for (const std::string& id : run)
            if (!local.resources.contains(id))
                return fail(ErrorKind::Sync, "Resource " + id + " disappeared from the manifest");
        // Taken a part at a time, so that a first pass of 50,000 notes holds the paths and
        // outcomes of one part, not of the whole vault. Each part's paths are resolved here,
        // one folder at a time, so that the threads only read and send.
        constexpr std::size_t kPart = 1024;
        if (staged_sends) staged_sends->finish();
        notes::VaultPathResolver resolver(root);
        for (std::size_t from = 0; from < run.size(); from += kPart) {
            const std::size_t count = std::min(kPart, run.size() - from);
            // A note whose stamped text went while the stamping ran holds that text: the
            // stamping put it in place under the note's lock (and told the tracker), or left
            // it out of the plan. It is neither read nor sent again.
            std::vector<const std::string*> gone_ahead(count, nullptr);
            if (staged_sends)
                for (std::size_t i = 0; i < count; ++i)
                    if (const std::string& h = local.resources.at(run[from + i]).hash;
                        staged_sends->sent(h))
                        gone_ahead[i] = &h;
            std::vector<Result<fs::path>> targets;
            targets.reserve(count);
            for (std::size_t i = from; i < from + count; ++i)
                targets.push_back(gone_ahead[i - from]
                                      ? fs::path()
                                      : resolver.resolve_entry(local.resources.at(run[i]).path));
            std::vector<Sent> sent(count);
            std::vector<char> started(count, 0);
            std::atomic<std::size_t> next{0};
            std::atomic<bool> failed{false};
            const std::function<void()> work = [&] {
                for (std::size_t i = next++; i < count && !failed && !o.cancel.cancelled();
                     i = next++) {
                    started[i] = 1;
                    if (gone_ahead[i]) {
                        sent[i].hash = *gone_ahead[i];
                        sent[i].readable = true;
                        continue;
                    }
                    sent[i] = send(targets[i]);
                    if (!sent[i].status) failed = true;
                }
            };
            run_beside(std::min<std::size_t>(kUploadsInFlight, count) - 1, work);
            for (std::size_t i = 0; i < count; ++i) {
                if (!started[i]) return fail(ErrorKind::Sync, "Sync was cancelled");
                TRY(apply_upload(run[from + i], sent[i]));
            }
            // The sending threads' freed texts go back every few parts, as the stamping's do.
            if ((from / kPart) % 4 == 3) os::release_free_memory();
        }
        return {};
    }

    // Whether this device already has, or the location already holds, the copy of the
    // location's version of `id`, made here or on another device: it is never made twice.
    bool copy_known(const std::string& id, const Resource& r) const {
        const std::string copy = conflict_copy_id(id, r);
        return local.resources.contains(copy) || remote.resources.contains(copy);
    }

    // The location's version beside this device's file; the file itself is never touched.
    Result<Outcome> conflict_in_download(const std::string& id, const Resource& r) {
        if (copy_known(id, r)) {
            conflict_ids.insert(id);
            return Outcome::Conflict;
        }
        auto copy = write_conflict_copy_from_blob(*o.provider, o.retry, root, o.tracker,
                                                  remote.resources, id, clock.now());
        if (copy && *copy) {
            report.conflicts.push_back(SyncConflict{r.path, **copy});
            conflict_ids.insert(id);
            return Outcome::Conflict;
        }
        if (copy) {
            skip(r.path, id);
            return Outcome::Skipped;
        }
        if (is_fatal_for_conflict(copy.error())) return std::unexpected(copy.error());
        if (is_bad_blob_error(copy.error())) bad_blob(r.hash);
        if (spdlog::should_log(spdlog::level::warn))
            spdlog::warn("sync: failed to write conflict copy for {}: {}", short_log_hash(r.path),
                         describe_error(copy.error()));
        if (!is_bad_blob_error(copy.error()) && !is_local_entry_failure(copy.error()))
            return std::unexpected(copy.error());
        skip(r.path, id);
        return Outcome::Skipped;
    }

    // Moves this device's note to the location's path. Nothing when there is no file to move;
    // a conflict copy instead when the note changed since both sides agreed or the new place
    // holds another file. An occupied place is never replaced.
    Result<std::optional<Outcome>> move_for_download(const std::string& id, const Resource& l,
                                                     const Resource& r, const fs::path& target,
                                                     bool& moved, std::string& moved_hash) {
        auto old_path = notes::resolve_vault_entry(root, l.path);
        if (!old_path || !exists_nofollow(*old_path)) {
            // Moved or deleted here after the scan saw it: the location's version must not
            // appear as a second note beside the moved one.
            if (scan.notes.contains(l.path)) {
                skip(r.path, id);
                return std::optional<Outcome>{Outcome::Skipped};
            }
            return std::optional<Outcome>{};
        }
        auto note = notes::read_note(root, l.path);
        if (!note) {
            skip(r.path, id);
            return std::optional<Outcome>{Outcome::Skipped};
        }
        const Resource* b = find(base, id);
        const std::string expected = b ? b->hash : l.hash;
        // A note that already holds the location's text (an earlier attempt of this pass wrote
        // it before its manifest write lost) has nothing of its own to keep: it only moves.
        if (note->hash != r.hash && (expected.empty() || expected != note->hash))
            return std::optional<Outcome>{TRY(conflict_in_download(id, r))};
        const Moved move = move_note(id, l, r, *old_path, target);
        if (move == Moved::Occupied)
            return std::optional<Outcome>{TRY(conflict_in_download(id, r))};
        if (move == Moved::Failed) {
            skip(r.path, id);
            return std::optional<Outcome>{Outcome::Skipped};
        }
        moved = true;
        moved_hash = note->hash;
        return std::optional<Outcome>{};
    }

    enum class Moved { Yes, Occupied, Failed };

    // Moves this device's file of note `id` from `l`'s path to `r`'s, never replacing another
    // file, and records the rename.
    Moved move_note(const std::string& id, const Resource& l, const Resource& r,
                    const fs::path& old_path, const fs::path& target) {
        Status move;
        if (ascii_case_equal(l.path, r.path)) {
            if (!o.case_insensitive && exists_nofollow(target)) {
                auto a = canonical_or_none(old_path);
                auto c = canonical_or_none(target);
                if (a && c && *a != *c) return Moved::Occupied;
            }
            // Two steps inside the destination's folder, so that a file system that ignores
            // case sees the name change; neither step ever replaces a file.
            std::string name = target.filename().native();
            if (name.empty() || !is_valid_utf8(name)) name = "note.md";
            const fs::path temp =
                target.parent_path() / (".rename-" + random_uuid_v4() + "-" + name + ".tmp");
            move = move_by_hard_link(old_path, temp);
            if (move) {
                move = move_by_hard_link(temp, target);
                if (!move) (void)move_by_hard_link(temp, old_path);
            }
        } else {
            if (exists_nofollow(target)) return Moved::Occupied;
            move = move_by_hard_link(old_path, target);
            if (!move && move.error().kind == ErrorKind::AlreadyExists) return Moved::Occupied;
        }
        if (!move) {
            if (spdlog::should_log(spdlog::level::warn))
                spdlog::warn("sync: could not move {}: {}", short_log_hash(r.path),
                             describe_error(move.error()));
            return Moved::Failed;
        }
        self_write(target);
        report.renames.push_back(SyncRename{id, l.path, r.path});
        return Moved::Yes;
    }

    // This device edited the note and the location moved it: the note goes to the new path
    // and is sent from there. Where it cannot move (the place holds another file), it is sent
    // from where it is; either way no text is lost and no copy is made.
    Status upload_at_remote_path(const std::string& id) {
        const Resource* rp = find(remote, id);
        if (!rp) return fail(ErrorKind::Sync, "Remote resource " + id + " disappeared");
        const Resource r = *rp;
        Resource& l = local.resources.at(id);
        auto target = check_sync_path(root, r.path, false);
        auto old_path = notes::resolve_vault_entry(root, l.path);
        std::error_code ec;
        if (target && old_path && exists_nofollow(*old_path) &&
            (fs::create_directories(target->parent_path(), ec), !ec) &&
            move_note(id, l, r, *old_path, *target) == Moved::Yes) {
            l.path = r.path;
            arrived[id] = r;
        }
        record_change_over(l, r, o.device_id, floor(id));
        return upload(id);
    }

    // This device moved the note and the location edited it: the location's text goes into the
    // note at its new path, and the record of both changes goes to the location.
    Status download_at_local_path(const std::string& id) {
        const Resource* rp = find(remote, id);
        if (!rp) return fail(ErrorKind::Sync, "Remote resource " + id + " disappeared");
        const Resource r = *rp;
        Resource& l = local.resources.at(id);
        auto bytes = fetched(id, r);
        if (!bytes) {
            TRY(unusable_blob(id, r, bytes.error()));
            return {};
        }
        if (!TRY(wrote(notes::write_note_atomic(root, l.path, *bytes, l.hash), l.path, id)))
            return {};
        if (auto path = notes::resolve_vault_entry(root, l.path)) self_write(*path);
        arrived[id] = r;
        l.hash = r.hash;
        record_change_over(l, r, o.device_id, floor(id));
        ++report.downloaded;
        report.downloaded_paths.push_back(l.path);
        return {};
    }

    // Blobs fetched ahead for downloads into places that are free; each is used once.
    std::map<std::string, Result<std::string>> prefetched;

    Result<std::string> fetched(const std::string& id, const Resource& r) {
        if (auto it = prefetched.find(id); it != prefetched.end()) {
            Result<std::string> out = std::move(it->second);
            prefetched.erase(it);
            return out;
        }
        return within_note_limit(fetch_checked_blob(*o.provider, o.retry, r.hash, r.path));
    }

    // Fetches, several at once, the blobs of downloads whose place is free and whose note does
    // not move: those always need their blob, so nothing is fetched that the plan would not.
    void prefetch(const std::vector<std::string>& ids) {
        std::vector<const Resource*> wanted;
        std::vector<std::string> wanted_ids;
        for (const std::string& id : ids) {
            const Resource* r = find(remote, id);
            const Resource* l = find(local, id);
            if (!r || (l && is_live(*l))) continue;
            auto target = check_sync_path(root, r->path, false);
            if (!target || exists_nofollow(*target)) continue;
            wanted.push_back(r);
            wanted_ids.push_back(id);
        }
        if (wanted.size() < 2) return;
        std::vector<Result<std::string>> got(wanted.size(), std::string{});
        std::atomic<std::size_t> next{0};
        std::atomic<bool> failed{false};
        std::atomic<std::uint64_t> held{0};
        std::vector<char> done(wanted.size(), 0);
        auto work = [&] {
            for (std::size_t i = next++; i < wanted.size() && !failed && !o.cancel.cancelled() &&
                                         held.load() < kPrefetchBytes;
                 i = next++) {
                got[i] = within_note_limit(
                    fetch_checked_blob(*o.provider, o.retry, wanted[i]->hash, wanted[i]->path));
                done[i] = 1;
                if (got[i]) held += got[i]->size();
                if (!got[i] && !is_bad_blob_error(got[i].error()) &&
                    got[i].error().kind != ErrorKind::TooLarge)
                    failed = true;
            }
        };
        {
            const std::size_t workers = std::min<std::size_t>(kUploadsInFlight, wanted.size());
            std::vector<std::jthread> pool;
            for (std::size_t t = 1; t < workers; ++t) pool.emplace_back(work);
            work();
        }
        for (std::size_t i = 0; i < wanted.size(); ++i)
            if (done[i]) prefetched.emplace(wanted_ids[i], std::move(got[i]));
    }

    Result<Outcome> download(const std::string& id) {
        const Resource* rp = find(remote, id);
        if (!rp) return fail(ErrorKind::Sync, "Remote resource " + id + " disappeared");
        const Resource r = *rp;
        auto target = check_sync_path(root, r.path, false);
        if (!target) {
            skip(r.path, id);
            return Outcome::Skipped;
        }
        std::error_code ec;
        fs::create_directories(target->parent_path(), ec);
        if (ec) {
            skip(r.path, id);
            return Outcome::Skipped;
        }
        const Resource* lp = find(local, id);
        const std::optional<Resource> l =
            lp && is_live(*lp) ? std::optional<Resource>(*lp) : std::nullopt;
        bool moved = false;
        std::string moved_hash;
        if (l && l->path != r.path) {
            auto step = TRY(move_for_download(id, *l, r, *target, moved, moved_hash));
            if (step) return *step;
            if (moved && moved_hash == r.hash) return Outcome::Renamed;
        }
        const bool exists = exists_nofollow(*target);
        if (!moved && exists) {
            auto note = notes::read_note(root, r.path);
            if (!note) {
                skip(r.path, id);
                return Outcome::Skipped;
            }
            if (note->hash == r.hash) return Outcome::Downloaded;
            // A file of another note sits at the place: it stays, and the location's note is
            // placed beside it under a name of its own, once every other entry ran.
            if (!l) {
                if (!placing) {
                    crowded.push_back(id);
                    return Outcome::Crowded;
                }
                return place_beside(id, r);
            }
            if (note->hash != l->hash) return conflict_in_download(id, r);
        }
        auto bytes = fetched(id, r);
        if (!bytes) return unusable_blob(id, r, bytes.error());
        // An existing destination is replaced only while it holds what the scan saw; an absent
        // one is created exclusively, so a file made meanwhile is never overwritten.
        const std::string expected = moved ? moved_hash : l ? l->hash : std::string{};
        auto written = exists ? notes::write_note_atomic(root, r.path, *bytes, expected)
                              : notes::create_note_exact(root, r.path, *bytes);
        if (!TRY(wrote(written, r.path, id))) return Outcome::Skipped;
        self_write(*target);
        return moved ? Outcome::Renamed : Outcome::Downloaded;
    }

    // Whether a downloaded note was written. One changed on disk meanwhile is skipped and
    // decided again next pass; any other failure ends the pass.
    template <class T>
    Result<bool> wrote(const Result<T>& written, const std::string& path, const std::string& id) {
        if (written) return true;
        if (!is_local_entry_failure(written.error())) return std::unexpected(written.error());
        if (spdlog::should_log(spdlog::level::warn))
            spdlog::warn(
                "sync: note {} was modified on disk during download: {}; retrying next pass",
                short_log_hash(path), describe_error(written.error()));
        skip(path, id);
        return false;
    }

    Result<Outcome> unusable_blob(const std::string& id, const Resource& r, const CoreError& e) {
        if (e.kind == ErrorKind::TooLarge) {
            if (spdlog::should_log(spdlog::level::warn))
                spdlog::warn("sync: the location's version of {} is larger than a note may be",
                             short_log_hash(r.path));
            skip(r.path, id);
            return Outcome::Skipped;
        }
        if (!is_bad_blob_error(e)) return std::unexpected(e);
        if (spdlog::should_log(spdlog::level::warn))
            spdlog::warn("sync: missing, corrupt or undecryptable blob for {}",
                         short_log_hash(r.path));
        bad_blob(r.hash);
        skip(r.path, id);
        return Outcome::Skipped;
    }

    // A note of this vault that the location has never seen (a vault joining with a note at a
    // path the location already uses) gives the place up: it moves under the name a conflict
    // copy of this device's version would have, so that the notes every other device already
    // holds stay where they are. Whether it moved.
    bool yield_place(const Resource& r) {
        auto mine = std::ranges::find_if(local.resources, [&](const auto& entry) {
            return entry.second.path == r.path && is_live(entry.second);
        });
        if (mine == local.resources.end() || base.resources.contains(mine->first) ||
            remote.resources.contains(mine->first) || held_back.contains(mine->first))
            return false;
        Resource& l = mine->second;
        const std::string rel = conflict_copy_rel(root, r.path, device_for_file_name(o.device_id),
                                                  conflict_date(clock.now()));
        auto from = notes::resolve_vault_entry(root, l.path);
        auto to = check_sync_path(root, rel, false);
        if (!from || !to || !move_by_hard_link(*from, *to)) return false;
        self_write(*to);
        report.renames.push_back(SyncRename{mine->first, l.path, rel});
        report.conflicts.push_back(SyncConflict{r.path, rel});
        l.path = rel;
        record_change(l, o.device_id, floor(mine->first));
        return true;
    }

    // The location's note `id` goes beside the note of this vault that holds its place, under
    // the name a conflict copy would have, and keeps its id: the location then lists it at its
    // new place, so every device holds both notes and none makes a further copy.
    Result<Outcome> place_beside(const std::string& id, const Resource& r) {
        if (yield_place(r)) return download(id);
        auto bytes = fetched(id, r);
        if (!bytes) return unusable_blob(id, r, bytes.error());
        const std::string content = with_note_id(*bytes, id);
        const std::string rel = conflict_copy_rel(root, r.path, device_for_file_name(r.rev.d),
                                                  conflict_date(clock.now()));
        auto target = check_sync_path(root, rel, false);
        if (!target) {
            skip(r.path, id);
            return Outcome::Skipped;
        }
        auto written = notes::create_note_exact(root, rel, content);
        if (!written) {
            if (!is_local_entry_failure(written.error())) return std::unexpected(written.error());
            skip(r.path, id);
            return Outcome::Skipped;
        }
        self_write(*target);
        const std::string hash = notes::content_hash(content);
        if (hash != r.hash)
            TRY(with_provider_retry(o.retry, "put_blob",
                                    [&] { return o.provider->put_blob(hash, content).wait(); }));
        Resource placed = r;
        placed.path = rel;
        placed.hash = hash;
        record_change(placed, o.device_id, floor(id));
        local.resources[id] = std::move(placed);
        report.conflicts.push_back(SyncConflict{r.path, rel});
        report.downloaded_paths.push_back(rel);
        return Outcome::Placed;
    }

    // Carries out one download entry and records how it ended.
    Status run_download(const std::string& id) {
        switch (TRY(download(id))) {
            case Outcome::Downloaded:
                ++report.downloaded;
                report.downloaded_paths.push_back(remote.resources.at(id).path);
                local.resources[id] = arrived[id] = remote.resources.at(id);
                break;
            case Outcome::Renamed:
                ++report.downloaded;
                local.resources[id] = arrived[id] = remote.resources.at(id);
                break;
            case Outcome::Placed:
                ++report.downloaded;
                break;
            case Outcome::Conflict:
            case Outcome::Skipped:
            case Outcome::Crowded:
                break;
        }
        return {};
    }

    // The local file of this identifier goes to the vault trash, only while it still holds what
    // both sides agreed on. A failed move keeps the identifier, so it is tried again.
    Status delete_local(const std::string& id) {
        if (!find(remote, id))
            return fail(ErrorKind::Sync, "Remote resource " + id + " disappeared");
        const Resource* lp = find(local, id);
        if (!lp) return {};
        const Resource l = *lp;
        auto path = notes::resolve_vault_entry(root, l.path);
        if (!path || !check_sync_path(root, l.path, false) || !exists_nofollow(*path)) return {};
        auto note = notes::read_note(root, l.path);
        std::string reason;
        if (!note)
            reason = describe_error(note.error());
        else if (note->hash != l.hash)
            reason = "modified";
        if (!reason.empty()) {
            if (spdlog::should_log(spdlog::level::warn))
                spdlog::warn(
                    "sync: skipping DeleteLocal for {}: file modified or unreadable since "
                    "classify ({})",
                    short_log_hash(l.path), reason);
            skip(l.path, id);
            return {};
        }
        self_write(*path);
        Status moved = o.trash.move_to_trash ? o.trash.move_to_trash(root, l.path)
                                             : fail(ErrorKind::Io, "No vault trash");
        if (!moved) {
            if (spdlog::should_log(spdlog::level::warn))
                spdlog::warn("sync: failed to delete entry {}: {}", short_log_hash(l.path),
                             describe_error(moved.error()));
            skip(l.path, id);
            return {};
        }
        local.resources[id] = arrived[id] = remote.resources.at(id);
        ++report.deleted;
        report.renames.push_back(SyncRename{id, l.path, ""});
        return {};
    }

    // Both sides changed the note: the location's version is written beside it, and this
    // device's version, newer than both, goes to the location, so neither is lost.
    Status conflict_copy(const std::string& id) {
        const Resource* rp = find(remote, id);
        const std::string path = rp ? rp->path : id;
        if (rp && copy_known(id, *rp)) {
            record_change_over(local.resources.at(id), *rp, o.device_id, floor(id));
            return upload(id);
        }
        auto copy = write_conflict_copy_from_blob(*o.provider, o.retry, root, o.tracker,
                                                  remote.resources, id, clock.now());
        if (!copy) {
            const CoreError& e = copy.error();
            if (is_fatal_for_conflict(e)) return std::unexpected(e);
            if (is_bad_blob_error(e)) {
                if (spdlog::should_log(spdlog::level::warn))
                    spdlog::warn("sync: missing, corrupt or undecryptable conflict blob for {}",
                                 short_log_hash(path));
                if (rp) bad_blob(rp->hash);
            } else {
                if (!is_local_entry_failure(e)) return std::unexpected(e);
                if (spdlog::should_log(spdlog::level::warn))
                    spdlog::warn("sync: failed to write conflict copy for {}: {}",
                                 short_log_hash(path), describe_error(e));
            }
            skip(path, id);
            return {};
        }
        if (!*copy) return {};
        const Resource* lp = find(local, id);
        report.conflicts.push_back(SyncConflict{lp ? lp->path : path, **copy});
        conflict_ids.insert(id);
        record_change_over(local.resources.at(id), *rp, o.device_id, floor(id));
        return upload(id);
    }

    // Where no lock keeps passes apart, two devices may each keep the other's version of a note
    // as a copy and then learn which of the two versions won: the copy of the winner is then the
    // note's own text once more. Such a copy, still exactly that text (only its id differs), goes
    // to the vault trash and is deleted at the location, so that every version is kept once.
    // Only notes whose text changed on either side since the last pass are looked at: a copy
    // is made, and a version wins, only there.
    void drop_copies_of_winners(std::int64_t now) {
        std::vector<std::pair<std::string, std::string>> found;  // (note id, copy id)
        ResourceCursor in_base(base.resources);
        ResourceCursor in_remote(remote.resources);
        for (const auto& [id, l] : local.resources) {
            const Resource* b = in_base.find(id);
            const Resource* r = in_remote.find(id);
            // A note only this device knows has no version of another that could have won; a
            // text both sides already had is no new winner.
            if (!is_live(l) || (!b && !r) || (b && b->hash == l.hash && (!r || r->hash == l.hash)))
                continue;
            if (kept.contains(id)) continue;
            const std::string copy = conflict_copy_id(id, l);
            const Resource* lc = find(local, copy);
            const Resource* rc = find(remote, copy);
            if ((lc && is_live(*lc)) || (rc && is_live(*rc))) found.emplace_back(id, copy);
        }
        for (const auto& [id, copy] : found) {
            const Resource& l = local.resources.at(id);
            auto path = notes::resolve_vault_entry(root, l.path);
            if (!path) continue;
            auto bytes = read_whole_file(*path, false);
            if (!bytes || notes::content_hash(*bytes) != l.hash) continue;
            const std::string pristine = notes::content_hash(with_note_id(*bytes, copy));
            const Resource* lc = find(local, copy);
            const Resource* rc = find(remote, copy);
            if ((lc && is_live(*lc) && lc->hash != pristine) ||
                (rc && is_live(*rc) && rc->hash != pristine) || kept.contains(copy))
                continue;
            Resource gone = lc ? *lc : *rc;
            if (lc && is_live(*lc)) {
                auto at = notes::resolve_vault_entry(root, lc->path);
                if (at && exists_nofollow(*at)) {
                    auto now_there = read_whole_file(*at, false);
                    if (!now_there || notes::content_hash(*now_there) != pristine) continue;
                    self_write(*at);
                    Status moved = o.trash.move_to_trash ? o.trash.move_to_trash(root, lc->path)
                                                         : fail(ErrorKind::Io, "No vault trash");
                    if (!moved) {
                        if (spdlog::should_log(spdlog::level::warn))
                            spdlog::warn("sync: failed to delete entry {}: {}",
                                         short_log_hash(lc->path), describe_error(moved.error()));
                        continue;
                    }
                    ++report.deleted;
                    report.renames.push_back(SyncRename{copy, lc->path, ""});
                }
            }
            gone.deleted = true;
            gone.deleted_at = now;
            if (rc)
                record_change_over(gone, *rc, o.device_id, floor(copy));
            else
                record_change(gone, o.device_id, floor(copy));
            local.resources[copy] = std::move(gone);
        }
    }

    // Folders the location removed go when they are empty here (deepest first); folders the
    // location gained are made, unless this device removed them since the last pass.
    void folders(bool has_base) {
        if (has_base) {
            std::vector<std::string> gone =
                folders_gone_remotely(base.folders, local.folders, remote.folders);
            std::ranges::stable_sort(gone, [](const std::string& a, const std::string& b) {
                return a.size() > b.size();
            });
            for (const std::string& f : gone) {
                auto path = check_sync_path(root, f, true);
                if (!path) continue;
                if (::rmdir(path->c_str()) == 0) self_write(*path);
            }
        }
        const std::vector<std::string> deleted_here =
            has_base ? set_difference(base.folders, local.folders) : std::vector<std::string>{};
        // The folders found or made just now, which the look at this vault's own below passes
        // over: checking a path resolves each of its folders.
        std::unordered_set<std::string_view> there;
        for (const std::string& f : remote.folders) {
            if (std::ranges::binary_search(deleted_here, f)) continue;
            auto path = check_sync_path(root, f, true);
            if (!path) {
                if (spdlog::should_log(spdlog::level::warn))
                    spdlog::warn("sync: skipping invalid remote folder {}: {}", short_log_hash(f),
                                 path.error());
                report.skipped.push_back(f);
                continue;
            }
            if (!exists_nofollow(*path)) {
                std::error_code ec;
                fs::create_directories(*path, ec);
                if (ec) {
                    report.skipped.push_back(f);
                    continue;
                }
            }
            there.insert(f);
        }
        // Folders of this vault that went away while the pass ran come back, unless the
        // location removed them since the last pass.
        for (const std::string& f : local.folders) {
            if (there.contains(f)) continue;
            if (has_base && base.folders.contains(f) && !remote.folders.contains(f)) continue;
            auto path = check_sync_path(root, f, true);
            if (!path || exists_nofollow(*path)) continue;
            std::error_code ec;
            fs::create_directories(*path, ec);
            if (ec) report.skipped.push_back(f);
        }
    }

    // Blobs found missing or damaged, here or by another device that marked them at the
    // location, are sent again from any note here with that content; gives those sent.
    std::set<std::string> repair_blobs(const std::set<std::string>& wanted) {
        std::set<std::string> repaired;
        if (wanted.empty()) return repaired;
        (void)o.provider->blobs_exist(std::vector<std::string>(wanted.begin(), wanted.end()))
            .wait();
        for (const auto& [rel, note] : scan.notes) {
            if (!wanted.contains(note.hash) || repaired.contains(note.hash)) continue;
            auto path = notes::resolve_vault_entry(root, rel);
            if (!path) continue;
            auto bytes = read_whole_file(*path, false);
            if (!bytes || notes::content_hash(*bytes) != note.hash) continue;
            if (o.provider->put_blob(note.hash, *bytes).wait()) repaired.insert(note.hash);
        }
        if (!repaired.empty()) {
            spdlog::info("sync: sent {} missing or damaged blobs again", repaired.size());
            report.repaired = report.repaired.value_or(0) + repaired.size();
        }
        return repaired;
    }
};

}  // namespace

Result<SyncReport> run_sync_pass(Runtime& runtime, const SyncPassOptions& o) {
    wait_for_pass_cleanup();
    // The threads of a pass (the scan's, the uploads', the fetches') leave their freed buffers
    // in the allocator's heaps, which keep them; once the pass is over they go back, so that a
    // process that syncs all day stays the size of one pass.
    struct ReleaseAtEnd {
        bool handed_on = false;
        // The last local to go: once the pass has landed, what it gives back is given back with
        // the pieces it handed on.
        ~ReleaseAtEnd() {
            if (handed_on)
                share_freed(leftovers());
            else
                os::release_free_memory();
        }
    } release_at_end;
    const fs::path& root = o.vault_root;
    Clock& clock = o.clock ? *o.clock : runtime.clock();
    if (!o.provider) return fail(ErrorKind::Sync, "No sync provider");
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return fail(ErrorKind::Sync, "Vault root directory does not exist or is not a directory: " +
                                         path_display(root));
    if (o.expected_vault_id && !unicode::trim(*o.expected_vault_id).empty()) {
        const std::optional<std::string> found = vault::read_vault_id(root);
        if (found != o.expected_vault_id)
            return fail(ErrorKind::VaultMismatch,
                        "Vault ID mismatch in .korvane/vault.json: expected " +
                            *o.expected_vault_id + ", found " +
                            (found ? "Some(\"" + *found + "\")" : std::string("None")));
    }
    fs::create_directories(root / ".korvane", ec);
    if (ec) return std::unexpected(io_error(ec));
    const std::string key = o.target_key.value_or("");
    const fs::path base_path = base_manifest_path(root, key);
    const fs::path pending_path = pending_manifest_path(root, key);
    // An older single-target base is taken over; a failed move just means a first sync.
    if (!key.empty() && !exists_nofollow(base_path) &&
        exists_nofollow(base_manifest_path(root, "")))
        (void)move_by_hard_link(base_manifest_path(root, ""), base_path);
    // The base, the scan cache and the location's manifest are read beside the walk of the
    // vault and beside each other: on a network location the waits overlap, and on any
    // location the parses do.
    struct BaseRead {
        Manifest base;
        // The copy the local manifest is built from, made here beside the walk.
        Manifest working;
        bool has_base = false;
        bool pending_left = false;
    };
    // The base's text, for the location's to be compared with once both are read: a location
    // that holds what this device last wrote and took for its base needs no reading of its own.
    std::string base_text;
    std::atomic<bool> has_base_text{false};
    std::promise<void> base_text_told;
    std::future<void> base_text_ready = base_text_told.get_future();
    Joined<BaseRead> base_task{
        runtime.spawn_blocking([&, told = std::move(base_text_told)]() mutable -> Result<BaseRead> {
            struct Tell {
                std::promise<void>& told;
                bool done = false;
                void operator()() {
                    if (!done) told.set_value();
                    done = true;
                }
                ~Tell() { (*this)(); }
            } tell{told};
            os::advise_large_pages_for_thread_heap();
            BaseRead out;
            out.has_base = exists_nofollow(base_path);
            if (out.has_base) {
                Result<Manifest> read = Manifest{};
                auto bytes = read_manifest_file_bytes(base_path);
                if (!bytes) {
                    read = std::unexpected(bytes.error());
                } else if (*bytes) {
                    base_text = std::move(**bytes);
                    has_base_text = true;
                    tell();
                    read = manifest_from_file_bytes(base_path, base_text);
                }
                if (read) {
                    out.base = std::move(*read);
                } else if (read.error().kind == ErrorKind::Sync &&
                           read.error().detail.contains("corrupt")) {
                    spdlog::warn(
                        "sync: base manifest was corrupt; rebuilding from disk and remote: {}",
                        read.error().detail);
                    out.has_base = false;
                } else {
                    return std::unexpected(read.error());
                }
            }
            tell();
            out.pending_left = take_pending_counters(out.base, pending_path, o.device_id);
            out.working = out.base;
            return out;
        })};
    ScanCache scan_cache;
    Joined<void> cache_read{runtime.spawn_blocking([&] {
        os::advise_large_pages_for_thread_heap();
        scan_cache = read_scan_cache(root);
    })};
    std::set<std::string> marked_damaged;
    bool remote_unreadable = false;
    struct RemoteRead {
        Manifest manifest;
        // The location holds the base's very text (and no damage marks): not read again.
        bool as_base = false;
    };
    Joined<RemoteRead> remote_task;
    auto read_remote = [&] {
        remote_task.handle = runtime.spawn_blocking([&]() -> Result<RemoteRead> {
            os::advise_large_pages_for_thread_heap();
            RemoteRead out;
            const std::optional<std::string> text =
                TRY(read_remote_manifest_text(*o.provider, o.retry));
            if (!text) return out;
            base_text_ready.wait();
            if (has_base_text && base_text == *text &&
                text->find("\"damaged\"") == std::string::npos) {
                out.as_base = true;
                return out;
            }
            out.manifest = TRY(parse_remote_manifest(*text, &marked_damaged, &remote_unreadable));
            return out;
        });
    };
    os::advise_large_pages_for_thread_heap();
    VaultWalk walk = walk_vault(root);
    // A vault with notes cannot be refused below as empty, so the location is asked at once.
    if (!walk.notes.empty()) read_remote();
    (void)cache_read.handle.wait();
    Result<LocalScan> scanned = read_walked_notes(std::move(walk), &scan_cache);
    auto [base, base_working, has_base, pending_left] = TRY(base_task.handle.wait());
    LocalScan scan = TRY(std::move(scanned));
    // The cache holds what the scan read and what the id stamping then wrote, whatever the
    // pass goes on to do: it is written beside the rest of the pass once the stamping is done,
    // or on the way out of a pass that ends before it.
    Joined<void> cache_write;
    bool cache_write_started = false;
    const auto start_cache_write = [&] {
        if (cache_write_started) return;
        cache_write_started = true;
        // Let go of once written: nothing after reads it, and a first pass of 50,000 notes
        // would hold it through the manifest's write.
        cache_write.handle = runtime.spawn_blocking([&] {
            write_scan_cache(root, scan_cache);
            scan_cache = ScanCache{};
        });
    };
    struct AtExit {
        const decltype(start_cache_write)& run;
        ~AtExit() { run(); }
    } cache_write_at_exit{start_cache_write};

    // An empty vault against a base with notes is more likely an unmounted or moved folder
    // than a user who deleted everything; such a pass never reaches the location.
    // Notes the scan found but could not take (too large, unreadable) are still there.
    if (scan.notes.empty() && scan.skipped.empty() && count_live_notes(base.resources) > 0)
        return fail(ErrorKind::Sync,
                    "Refusing to sync: local vault scan is empty but base manifest has live notes "
                    "(possible unmounted or moved vault)");
    if (!remote_task.handle.valid()) read_remote();
    RemoteRead remote_got = TRY(remote_task.handle.wait());
    Manifest remote_own = std::move(remote_got.manifest);
    // The base's records stand for the location's when it holds the base's text; a base that
    // did not read, or that counts versions its text does not show, leaves it to be read.
    const bool remote_is_base = remote_got.as_base && has_base && base.made.empty();
    if (remote_got.as_base && !remote_is_base)
        remote_own = TRY(parse_remote_manifest(base_text, &marked_damaged, &remote_unreadable));
    // Kept while it is the location's text: the next one is made from it.
    if (!remote_is_base) std::string().swap(base_text);
    const Manifest& remote_read = remote_is_base ? base : remote_own;
    // The copy the pass works on is made on a thread of its own while this one goes on.
    if (o.require_join_choice && !has_base) {
        const std::size_t there = count_live_notes(remote_read.resources);
        if (there > 0 && !scan.notes.empty())
            return fail(
                ErrorKind::JoinChoiceRequired,
                fmt::format("{} notes here, {} on the sync location", scan.notes.size(), there));
    }
    // Remote entries this vault cannot hold (a path outside it, a blob name that is no hash)
    // are left out of the plan; their ids keep what both sides last agreed. The location's
    // records are copied only when one of them must change here, which is seldom. They are
    // found beside the building of the local manifest, which they do not depend on.
    struct RemoteFix {
        std::string id;
        std::optional<std::string> path;  // the path with forward slashes; none: left out
    };
    struct RemoteChecked {
        std::vector<RemoteFix> fixes;
        std::vector<std::string> refused_paths;
    };
    Joined<RemoteChecked> remote_check{runtime.spawn_blocking([&]() -> Result<RemoteChecked> {
        RemoteChecked out;
        std::unordered_set<std::string_view> scanned_paths;
        scanned_paths.reserve(scan.notes.size());
        for (const auto& [rel, note] : scan.notes) scanned_paths.insert(rel);
        for (const auto& [id, listed] : remote_read.resources) {
            // A backslash separates folders on some devices: the note is placed, and listed, as
            // the path with forward slashes that every device then sees alike, instead of
            // arriving in a folder here and going back as a second note.
            std::string fixed_path;
            const bool backslashed = listed.path.find('\\') != std::string::npos;
            if (backslashed) {
                fixed_path = listed.path;
                std::ranges::replace(fixed_path, '\\', '/');
            }
            const std::string& path = backslashed ? fixed_path : listed.path;
            // A path the scan found a note at is one this vault holds; only others are resolved.
            std::optional<std::string> refused;
            if (!scanned_paths.contains(path)) {
                if (auto gate = check_sync_path(root, path, false); !gate)
                    refused = std::move(gate.error());
            }
            if (refused || (is_live(listed) && !is_blob_name(listed.hash))) {
                if (spdlog::should_log(spdlog::level::warn))
                    spdlog::warn("sync: skipping invalid remote resource path {}: {}",
                                 short_log_hash(path), refused ? *refused : "not a content hash");
                out.refused_paths.push_back(path);
                out.fixes.push_back(RemoteFix{id, std::nullopt});
            } else if (backslashed) {
                out.fixes.push_back(RemoteFix{id, std::move(fixed_path)});
            }
        }
        return out;
    })};
    const std::int64_t now = to_unix_millis(clock.now()) / 1000;
    std::optional<StagedSends> staged_sends;
    StagedNewNote send_staged;
    if (o.send_while_stamping) {
        staged_sends.emplace(o);
        send_staged = [&](std::string hash, std::string bytes) {
            staged_sends->offer(std::move(hash), std::move(bytes));
        };
    }
    LocalManifest built =
        TRY(build_local_manifest(root, scan, base, std::move(base_working), o.device_id, now,
                                 o.tracker, &remote_read, send_staged));
    // The notes just given an id are cached as written, so the next pass does not read them.
    for (const StampedNote& note : built.stamped) {
        const notes::SettledStamp& st = note.stamp;
        note_written(scan_cache, std::string(note.rel),
                     CachedNote{FileStamp{st.size, st.inode, st.mtime_ns, st.ctime_ns},
                                std::string(note.hash), std::string(note.id), true});
    }
    // The stamping threads' freed texts go back before the uploads and the manifest's texts
    // come (a few milliseconds, worth it only where many notes were stamped).
    constexpr std::size_t kReleaseAfter = 1000;
    const bool stamped_many = built.stamped.size() >= kReleaseAfter;
    std::vector<StampedNote>().swap(built.stamped);
    start_cache_write();
    if (stamped_many) os::release_free_memory();

    if (!o.allow_mass_delete) {
        const std::size_t n = count_local_deletions(built.manifest.resources, base.resources);
        const std::size_t m = count_live_notes(base.resources);
        if (is_mass_deletion(n, m))
            return fail(ErrorKind::MassDeleteBlocked,
                        fmt::format("{} of {} notes would be deleted", n, m));
    }

    auto [fixes, refused_paths] = TRY(remote_check.handle.wait());
    std::map<std::string, Resource> held_back;
    for (const RemoteFix& fix : fixes)
        if (!fix.path && !built.manifest.resources.contains(fix.id))
            held_back.emplace(fix.id, remote_read.resources.at(fix.id));
    Manifest remote_fixed;
    if (!fixes.empty()) {
        remote_fixed = remote_read;
        for (RemoteFix& fix : fixes) {
            if (fix.path)
                remote_fixed.resources.at(fix.id).path = std::move(*fix.path);
            else
                remote_fixed.resources.erase(fix.id);
        }
    }
    Pass pass{o,
              root,
              clock,
              base,
              scan,
              std::move(built.manifest),
              fixes.empty() ? remote_read : remote_fixed};
    pass.staged_sends = staged_sends ? &*staged_sends : nullptr;

    // An attempt that ends before its manifest lands (another device wrote first) has already
    // brought some of the location's versions here. The next attempt starts from those, so it
    // does not take them for edits made on this device and copy them once more.
    bool landed = false;
    struct KeepArrivals {
        const bool& landed;
        const bool has_base;
        const Manifest& base;
        const std::map<std::string, Resource>& arrived;
        const fs::path& path;
        ~KeepArrivals() {
            if (landed || !has_base || arrived.empty()) return;
            Manifest next = base;
            for (const auto& [id, r] : arrived) next.resources[id] = r;
            (void)write_manifest_file(next, path);
        }
    } keep_arrivals{landed, has_base, base, pass.arrived, base_path};

    const std::set<std::string> repaired_marks = pass.repair_blobs(marked_damaged);
    if (remote_unreadable) {
        spdlog::warn("sync: the location's manifest does not read; rebuilding it");
        pass.report.notices.emplace_back(kDamagedManifestNotice);
    }
    pass.report.skipped = scan.skipped;
    pass.report.skipped.insert(pass.report.skipped.end(), built.skipped.begin(),
                               built.skipped.end());

    std::ranges::move(refused_paths, std::back_inserter(pass.report.skipped));
    for (const auto& [id, r] : held_back) pass.kept.insert(id);
    pass.held_back = std::move(held_back);

    // Every id of either side once, in order: both lists are sorted by id.
    // The plan's entries refer to them, so they stay as they are until the merge.
    std::vector<std::string> ids = [&] {
        std::vector<std::string> all;
        all.reserve(std::max(pass.local.resources.size(), pass.remote.resources.size()));
        std::ranges::set_union(pass.local.resources | std::views::keys,
                               pass.remote.resources | std::views::keys, std::back_inserter(all));
        return all;
    }();
    if (const std::size_t rolled = count_rollbacks(pass.remote.resources, base.resources);
        rolled > 0)
        spdlog::warn(
            "sync: remote manifest is older than this device's last sync for {} notes; "
            "keeping this device's versions",
            rolled);

    std::vector<PlanEntry> plan;
    plan.reserve(ids.size());
    {
        ResourceCursor in_base(base.resources), in_local(pass.local.resources);
        ResourceCursor in_remote(pass.remote.resources);
        for (const std::string& id : ids)
            plan.emplace_back(id, classify_records(in_base.find(id), in_local.find(id),
                                                   in_remote.find(id), has_base));
    }
    // The location may not bring the vault past what a pass can scan, or every later pass fails.
    {
        std::size_t arriving = 0;
        for (const auto& [id, action] : plan) {
            if (action != SyncAction::Download) continue;
            auto l = pass.local.resources.find(id);
            if (l == pass.local.resources.end() || !is_live(l->second)) ++arriving;
        }
        const std::size_t total = count_live_notes(pass.local.resources) + arriving;
        if (total > kMaxSyncNotes)
            return fail(ErrorKind::TooLarge,
                        fmt::format("Syncing would bring the vault to {} notes; at most {} notes "
                                    "can be synced",
                                    total, kMaxSyncNotes));
    }
    if (!o.allow_mass_delete) {
        const std::size_t n = count_local_files_to_delete(plan, pass.remote.resources, root);
        const std::size_t m = count_live_notes(pass.local.resources);
        if (is_mass_deletion(n, m))
            return fail(ErrorKind::RemoteMassDeleteBlocked, fmt::format("{} of {} notes", n, m));
    }

    std::size_t prefetched_until = 0;
    for (std::size_t at = 0; at < plan.size(); ++at) {
        const auto& [id, action] = plan[at];
        // The next downloads' blobs are fetched ahead, a window at a time, so memory stays
        // bounded however many notes arrive.
        if (action == SyncAction::Download && at >= prefetched_until) {
            std::vector<std::string> window;
            for (prefetched_until = at;
                 prefetched_until < plan.size() && window.size() < kPrefetchWindow;
                 ++prefetched_until)
                if (plan[prefetched_until].second == SyncAction::Download)
                    window.push_back(plan[prefetched_until].first);
            pass.prefetched.clear();
            pass.prefetch(window);
        }
        if (o.cancel.cancelled()) return fail(ErrorKind::Sync, "Sync was cancelled");
        switch (action) {
            case SyncAction::Keep:
            case SyncAction::PushDelete:
                break;
            case SyncAction::Upload: {
                // Uploads up to the next entry of another kind go out together.
                std::vector<std::string> run;
                for (; at < plan.size() && (plan[at].second == SyncAction::Upload ||
                                            plan[at].second == SyncAction::Keep ||
                                            plan[at].second == SyncAction::PushDelete);
                     ++at)
                    if (plan[at].second == SyncAction::Upload) run.push_back(plan[at].first);
                --at;
                TRY(pass.upload_run(run));
                break;
            }
            case SyncAction::Download:
                TRY(pass.run_download(id));
                break;
            case SyncAction::DeleteLocal:
                TRY(pass.delete_local(id));
                break;
            case SyncAction::ConflictCopy:
                TRY(pass.conflict_copy(id));
                break;
            case SyncAction::UploadAtRemotePath:
                TRY(pass.upload_at_remote_path(id));
                break;
            case SyncAction::DownloadAtLocalPath:
                TRY(pass.download_at_local_path(id));
                break;
        }
    }
    if (pass.report.uploaded + pass.report.downloaded >= kReleaseAfter) os::release_free_memory();
    pass.placing = true;
    pass.prefetched.clear();
    for (const std::string& id : std::vector<std::string>(std::move(pass.crowded))) {
        if (o.cancel.cancelled()) return fail(ErrorKind::Sync, "Sync was cancelled");
        TRY(pass.run_download(id));
    }
    pass.drop_copies_of_winners(now);
    pass.folders(has_base);
    drop_repeats(pass.report.skipped);

    Manifest merged =
        merge_manifests(std::move(pass.local), pass.remote, base, ids, pass.kept, now);
    // The plan and its ids are done with. A pass that sent or took many notes also gives back
    // what it freed, the scan included, before the manifest's text is made: the location may
    // hold a second copy of that text while it is read back.
    const bool moved_many = pass.report.uploaded + pass.report.downloaded >= kReleaseAfter;
    std::vector<PlanEntry>().swap(plan);
    std::vector<std::string>().swap(ids);
    // A note this pass left alone keeps, at the location, what the location had: this
    // device's record may name a blob that was never uploaded.
    for (const std::string& id : pass.kept)
        if (auto r = pass.remote.resources.find(id); r != pass.remote.resources.end())
            merged.resources[id] = r->second;
        else
            merged.resources.erase(id);
    for (const auto& [id, r] : pass.held_back) merged.resources[id] = r;

    std::set<std::string> declared;
    if (!base.unplaced.empty() || !pass.conflict_ids.empty())
        for (const auto& [rel, note] : scan.notes)
            if (note.id) declared.insert(*note.id);
    std::set<std::string> unplaced;
    for (const std::set<std::string>* from : {&base.unplaced, &pass.conflict_ids})
        for (const std::string& id : *from)
            if (auto m = merged.resources.find(id);
                m != merged.resources.end() && is_live(m->second) && !declared.contains(id))
                unplaced.insert(id);
    // The next base is what was merged with the kept notes as the base had them; it is made
    // only where it is written, and compared without being made when nothing was kept.
    auto make_next_base = [&] {
        Manifest next = merged;
        for (const std::string& id : pass.kept) {
            if (auto b = base.resources.find(id); b != base.resources.end())
                next.resources[id] = b->second;
            else
                next.resources.erase(id);
        }
        next.unplaced = unplaced;
        carry_made(next, base, o.device_id);
        return next;
    };
    auto next_base_is_base = [&] {
        if (!pass.kept.empty() || !base.made.empty()) return make_next_base() == base;
        // Asked only once the merge was found to hold the location's records and folders:
        // those are the base's when the location holds the base's text.
        return merged.version == base.version && unplaced == base.unplaced &&
               (remote_is_base ||
                (merged.resources == base.resources && merged.folders == base.folders));
    };

    // Stopped before the write-back: the vault's own changes stay, the location and the base
    // are as they were, and the next pass starts from the same base.
    if (o.cancel.cancelled()) return fail(ErrorKind::Sync, "Sync was cancelled");
    // Blobs this pass could not use and cannot send itself stay marked at the location until a
    // device that holds the note sends them again.
    const std::set<std::string> repaired_here =
        pass.repair_blobs(std::set<std::string>(pass.bad_blobs.begin(), pass.bad_blobs.end()));
    // The scan is not read past here; it goes before the manifest's texts are made.
    Joined<void> scan_gone{runtime.spawn_blocking(
        [gone = std::move(scan)]() mutable { auto freed = std::move(gone); })};
    std::set<std::string> damaged;
    if (!marked_damaged.empty() || !pass.bad_blobs.empty()) {
        std::set<std::string> referenced;
        for (const auto& [id, r] : merged.resources)
            if (is_live(r)) referenced.insert(r.hash);
        for (const std::string& h : marked_damaged)
            if (!repaired_marks.contains(h) && referenced.contains(h)) damaged.insert(h);
        for (const std::string& h : pass.bad_blobs)
            if (!repaired_here.contains(h) && referenced.contains(h)) damaged.insert(h);
    }

    if (same_resources_and_folders(merged, remote_read) && damaged == marked_damaged &&
        !remote_unreadable) {
        // A pass that changed nothing leaves the base as it stands: at 50k notes writing the
        // same few megabytes again was a good part of the pass.
        // A pending file left by an earlier pass is read at every start until a base holds
        // what it said.
        if (!has_base || pending_left || !next_base_is_base())
            TRY(write_manifest_file(make_next_base(), base_path));
        if (pending_left) {
            std::error_code gone;
            fs::remove(pending_path, gone);
        }
    } else {
        // The location's text is made while the pending base is written, and sent only once
        // that base is on disk. With nothing kept back, nothing unplaced and no marks, the two
        // are the same text, made once.
        if (moved_many) {
            (void)scan_gone.handle.wait();
            os::release_free_memory();
        }
        const bool same_text =
            pass.kept.empty() && unplaced.empty() && damaged.empty() && base.made.empty();
        // Where the location held the base's text, the records this pass left alone are taken
        // from that text rather than written again.
        Joined<std::string> sending{runtime.spawn_blocking([&] {
            if (!remote_is_base) return serialize_remote_manifest(merged, damaged);
            return serialize_remote_manifest_from(merged, damaged, base, std::move(base_text));
        })};
        std::optional<Manifest> next_base;
        std::string bytes;
        // The pending base is on disk before the location's manifest is replaced; a location
        // may write its own file beside it. Written once, however often the write is retried.
        std::optional<Status> pending_written;
        std::function<Status()> write_pending = [&]() -> Status {
            if (!pending_written) pending_written = write_manifest_text(bytes, pending_path);
            return *pending_written;
        };
        if (same_text) {
            bytes = TRY(sending.handle.wait());
        } else {
            next_base = make_next_base();
            TRY(write_manifest_file(*next_base, pending_path));
            bytes = TRY(sending.handle.wait());
            write_pending = [] { return Status{}; };
        }
        TRY(with_provider_retry(o.retry, "put_manifest", [&] {
            return o.provider->put_manifest_after(bytes, write_pending).wait();
        }));
        for (std::string& notice : o.provider->take_notices())
            pass.report.notices.push_back(std::move(notice));
        // A location whose writes are not a true compare-and-swap may have taken another
        // device's manifest over this one. What this pass sent and no longer finds there is
        // not taken as agreed, so the next pass sees both versions and keeps both.
        auto back = read_remote_manifest_unless(*o.provider, o.retry, bytes);
        // A location that keeps something else than what was sent, and not another device's
        // manifest either, did not store this pass: nothing here is taken as synced.
        if (!back && back.error().kind != ErrorKind::Sync &&
            back.error().kind != ErrorKind::Encoding)
            return std::unexpected(back.error());
        if (!back)
            return fail(ErrorKind::Sync,
                        "The sync location did not keep the list of notes this device sent (it "
                        "reads back damaged). Nothing was marked as synced; the next sync tries "
                        "again.");
        if (*back) {
            const std::vector<std::string> lost = lost_writes(merged, remote_read, **back);
            if (!lost.empty()) {
                spdlog::warn(
                    "sync: the location lost what this pass wrote for {} note(s) (another device "
                    "wrote at the same moment); they are decided again next pass",
                    lost.size());
                if (!next_base) next_base = make_next_base();
                for (const std::string& id : lost) {
                    const Resource& sent = merged.resources.at(id);
                    next_base->resources[id] = after_lost_write(base.resources, sent);
                    if (const std::uint64_t c = own_counter(sent, o.device_id);
                        c > own_counter(next_base->resources[id], o.device_id) &&
                        c > made_floor(*next_base, id))
                        next_base->made[id] = c;
                }
                TRY(write_manifest_file(*next_base, pending_path));
            }
        }
        TRY(replace_base(pending_path, base_path));
    }

    landed = true;
    SyncReport report = std::move(pass.report);
    (void)cache_write.handle.wait();
    // The copies of the vault's records are freed after the pass has reported (see `Leftovers`).
    free_after_report(std::pair(std::move(remote_own), std::move(remote_fixed)),
                      std::pair(std::move(scan), std::move(scan_cache)), std::move(merged),
                      std::move(base));
    release_at_end.handed_on = true;
    return report;
}

void wait_for_pass_cleanup() {
    Leftovers& l = leftovers();
    std::unique_lock lock(l.mutex);
    l.gone.wait(lock, [&l] { return l.pieces == 0; });
}

Result<SyncReport> run_sync_with_retries(Runtime& runtime, const SyncPassOptions& options) {
    return run_with_pass_reruns<SyncReport>(options.retry,
                                            [&] { return run_sync_pass(runtime, options); });
}

}  // namespace korvane::sync
