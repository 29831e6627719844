// The proxy that makes a real WebDAV server honour nothing, which the no-lock sync model runs
// through: the devices' own probe finds no lock and no condition there, and two devices that
// read the same manifest are kept apart by nothing but the moment each checks and writes.
#include "support/no_lock_proxy.hpp"

#include <gtest/gtest.h>

#include "support/dav_shares.hpp"
#include "support/privileges.hpp"
#include "sync/providers/webdav/webdav_provider.hpp"

namespace korvane::sync {
namespace {

using korvane::testing::kDavPassword;
using korvane::testing::kDavUser;
using korvane::testing::NoLockProxy;

class NoLockProxyOnServer : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        std::string why;
        share_ = korvane::testing::start_dav_share(GetParam(), why);
        if (!share_) KORVANE_SKIP_OR_FAIL_IN_CI(why);
        proxy_.emplace(share_->url(""));
    }
    std::unique_ptr<WebdavProvider> open() const {
        auto provider =
            validate_webdav_target(proxy_->url("/dav/nothing"), kDavUser, {kDavUser, kDavPassword});
        EXPECT_TRUE(provider) << provider.error().detail;
        return std::move(*provider);
    }

    std::optional<korvane::testing::DavShare> share_;
    std::optional<NoLockProxy> proxy_;
};

INSTANTIATE_TEST_SUITE_P(Servers, NoLockProxyOnServer,
                         ::testing::Values("Apache", "nginx", "rclone"),
                         [](const auto& info) { return info.param; });

TEST_P(NoLockProxyOnServer, TheDevicesProbeFindsNoLockAndNoCondition) {
    auto guard = open()->write_guard();
    ASSERT_TRUE(guard) << guard.error().detail;
    EXPECT_EQ(*guard, WebdavWriteGuard{});
    const NoLockProxy::Counts counts = proxy_->counts();
    EXPECT_GT(counts.locks_refused, 0);
    // rclone answers a second MKCOL with 201 by itself.
    if (GetParam() != "rclone") EXPECT_GT(counts.mkcols_faked, 0);
    EXPECT_GT(counts.conditions_dropped, 0);
}

}  // namespace
}  // namespace korvane::sync
