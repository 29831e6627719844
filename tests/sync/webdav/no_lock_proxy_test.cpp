// The proxy that makes a real WebDAV server honour nothing, which the no-lock sync model runs
// through: the devices' own probe finds no lock and no condition there, so two devices that
// read the same manifest are kept apart by nothing but the moment each checks and writes.
#include "support/no_lock_proxy.hpp"

#include <gtest/gtest.h>

#include "sync/webdav/dav_write_fixture.hpp"

namespace korvane::sync {
namespace {

using korvane::testing::NoLockProxy;

class NoLockProxyOnServer : public dav_writes::WebdavManifestWrites {
  protected:
    void SetUp() override {
        WebdavManifestWrites::SetUp();
        if (!IsSkipped()) proxy_.emplace(url(""));
    }
    std::optional<NoLockProxy> proxy_;
};

INSTANTIATE_TEST_SUITE_P(Servers, NoLockProxyOnServer,
                         ::testing::Values("Apache", "nginx", "rclone"),
                         [](const auto& info) { return info.param; });

TEST_P(NoLockProxyOnServer, TheDevicesProbeFindsNoLockAndNoCondition) {
    auto guard = open(proxy_->url("/dav/nothing"))->write_guard();
    ASSERT_TRUE(guard) << guard.error().detail;
    EXPECT_EQ(*guard, WebdavWriteGuard{});
    const NoLockProxy::Counts counts = proxy_->counts();
    EXPECT_GT(counts.locks_refused, 0);
    EXPECT_GT(counts.conditions_dropped, 0);
    // rclone answers a second MKCOL with 201 by itself.
    if (GetParam() != "rclone") EXPECT_GT(counts.mkcols_faked, 0);
}

}  // namespace
}  // namespace korvane::sync
