/*
 * Exercises ReauthProvider, which wraps a provider and, when a call fails with AuthRequired, runs
 * a renewal hook and repeats the call once. Wrapped pairs it with a ScriptedProvider that takes
 * its listings from a queue and with a hook that counts its runs and returns a chosen status.
 * Tests then compare hook runs, inner calls and the final answer. The Reauth fixture redirects
 * spdlog's default logger into a ring buffer so that log lines can be checked too.
 */
#include "sync/reauth.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <deque>

namespace korvane::sync {
namespace {

// Answers `list_objects` (and, through the defaults, `has_manifest`) from a script.
class ScriptedProvider final : public SyncProvider {
  public:
    explicit ScriptedProvider(std::deque<Result<std::vector<RemoteEntry>>> answers)
        : answers_(std::move(answers)) {}
    ProviderTask<std::vector<RemoteEntry>> list_objects(const ListQuery&) const override {
        return ProviderTask<std::vector<RemoteEntry>>([this] {
            ++calls;
            // Needs a script with at least one answer, since front() on an empty deque is
            // undefined.
            auto next = answers_.front();
            // The last answer stays in the queue and repeats: a script of A, B gives A, B, B. A
            // surplus call therefore shows up in `calls` instead of emptying the deque.
            if (answers_.size() > 1) answers_.pop_front();
            return next;
        });
    }
    ProviderTask<std::string> get_object(std::string_view) const override { return {}; }
    ProviderTask<void> put_blob(std::string_view, std::string_view) const override { return {}; }
    ProviderTask<void> put_manifest(std::string_view) const override { return {}; }

    mutable int calls = 0;

  private:
    mutable std::deque<Result<std::vector<RemoteEntry>>> answers_;
};

std::unexpected<CoreError> rejected(std::string text) {
    return fail(ErrorKind::AuthRequired, std::move(text));
}

// The hook captures `this`, so an instance must stay where it was constructed.
struct Wrapped {
    explicit Wrapped(std::deque<Result<std::vector<RemoteEntry>>> answers, Status hook_result = {})
        : hook_result(std::move(hook_result)) {
        auto owned = std::make_unique<ScriptedProvider>(std::move(answers));
        // Taken before ownership moves into the ReauthProvider; the pointer stays valid as long as
        // `provider` keeps the inner one.
        inner = owned.get();
        provider = std::make_unique<ReauthProvider>(
            std::move(owned), std::make_shared<const std::function<ProviderTask<void>()>>([this] {
                return ProviderTask<void>([this] {
                    ++hooks;
                    // `this->` is needed: the plain name would mean the constructor parameter,
                    // which has been moved from and is gone by the time the hook runs.
                    return this->hook_result;
                });
            }));
    }
    Status hook_result;
    ScriptedProvider* inner = nullptr;
    std::unique_ptr<ReauthProvider> provider;
    int hooks = 0;
};

class Reauth : public ::testing::Test {
  protected:
    void SetUp() override {
        // The default logger is shared by the whole process, so it is kept here for TearDown to
        // put back.
        previous_ = spdlog::default_logger();
        auto logger = std::make_shared<spdlog::logger>("korvane_lib", sink_);
        logger->set_level(spdlog::level::info);
        spdlog::set_default_logger(logger);
    }
    void TearDown() override { spdlog::set_default_logger(previous_); }
    std::vector<std::string> lines() { return sink_->last_formatted(); }

    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_ =
        std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    std::shared_ptr<spdlog::logger> previous_;
};

const std::vector<RemoteEntry> kManifestOnly{{"manifest.json", std::nullopt}};

TEST_F(Reauth, ARejectedCallIsRenewedOnceAndRepeatedOnce) {
    // Leaves the bare message without time or level, so the line can be compared as exact text.
    // The formatter still adds the line end.
    sink_->set_pattern("%v");
    Wrapped w({rejected("token expired"), kManifestOnly});
    // A default body of the inner provider is repeated whole, its listing included.
    EXPECT_EQ(w.provider->has_manifest().wait(), true);
    EXPECT_EQ(w.hooks, 1);
    EXPECT_EQ(w.inner->calls, 2);
    EXPECT_EQ(lines(), std::vector<std::string>{
                           "sync: credentials rejected (token expired); refreshing once\n"});
}

TEST_F(Reauth, ASecondRejectionIsReturnedWithoutAnotherRenewal) {
    // A third call would also answer "second", so the call count below is what rules it out.
    Wrapped w({rejected("first"), rejected("second")});
    auto got = w.provider->list_objects({}).wait();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().detail, "second");
    EXPECT_EQ(w.hooks, 1);
    EXPECT_EQ(w.inner->calls, 2);
}

TEST_F(Reauth, OtherFailuresPassStraightThrough) {
    for (ErrorKind kind : {ErrorKind::SyncStatus, ErrorKind::Network, ErrorKind::RateLimited,
                           ErrorKind::PreconditionFailed, ErrorKind::NotFound}) {
        // With one repeating answer, a wrongly repeated call would return the same error; the
        // counters expose it.
        Wrapped w({fail(kind, "no")});
        auto got = w.provider->list_objects({}).wait();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, kind);
        EXPECT_EQ(w.hooks, 0);
        EXPECT_EQ(w.inner->calls, 1);
    }
    EXPECT_TRUE(lines().empty());
}

TEST_F(Reauth, AFailedRenewalIsTheAnswerAndTheCallIsNotRepeated) {
    // The second scripted answer would succeed, so repeating the call after the failed renewal
    // would produce a value instead of the hook's error.
    Wrapped w({rejected("expired"), kManifestOnly},
              fail(ErrorKind::AuthRequired, "Korvane Cloud session required. Please sign in."));
    auto got = w.provider->list_objects({}).wait();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().detail, "Korvane Cloud session required. Please sign in.");
    EXPECT_EQ(w.inner->calls, 1);
}

}  // namespace
}  // namespace korvane::sync
