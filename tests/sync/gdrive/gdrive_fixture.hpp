// A Drive account of the fake Google Drive, with the loopback addresses the end-to-end build
// allows.
#pragma once

#include <gtest/gtest.h>

#include "cloud/kdf.hpp"
#include "fakes/gdrive_server.hpp"
#include "sync/providers/gdrive/client.hpp"

namespace korvane::sync::testing {

class GdriveFake : public ::testing::Test {
  protected:
    // The fake serves plain http on loopback, which is accepted only with this switch on. It is
    // global, so TearDown turns it off again for the tests that follow.
    void SetUp() override {
        cloud::set_cloud_e2e_build(true);
        drive.add_refresh_token("rt-1");
    }
    void TearDown() override { cloud::set_cloud_e2e_build(false); }

    GoogleClientSettings settings() const {
        GoogleClientSettings s;
        s.client_id = korvane::testing::FakeGoogleDrive::kClientId;
        s.client_secret = korvane::testing::FakeGoogleDrive::kClientSecret;
        s.auth_base = s.token_base = s.api_base = s.upload_base = s.userinfo_base =
            drive.base_url();
        return s;
    }
    // The account goes on reading the clock it was given, so a test can move the time after this
    // call but must keep the clock alive as long as the account.
    DriveAccount account(const Clock& clock = system_clock()) const {
        auto a = google_drive_http_client("a@example.com", "rt-1", settings(), clock);
        EXPECT_TRUE(a);
        return *a;
    }

    korvane::testing::FakeGoogleDrive drive;
};

}  // namespace korvane::sync::testing
