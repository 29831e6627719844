// The addresses and app key of the stand-in Dropbox, as a signed-in device would have them.
#pragma once

#include "fakes/dropbox_server.hpp"
#include "sync/providers/dropbox/settings.hpp"

namespace korvane::sync::testing {

inline DropboxSettings settings_for(const korvane::testing::FakeDropbox& fake) {
    DropboxSettings s;
    s.app_key = fake.app_key();
    s.api_base = fake.api_base();
    s.content_base = fake.content_base();
    s.auth_base = fake.auth_base();
    return s;
}

}  // namespace korvane::sync::testing
