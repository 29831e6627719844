// The stand-in Dropbox as a process of its own, for browser tests of the end-to-end build: it
// prints its API, content and authorisation addresses on the first line of its output,
// separated by spaces, and serves until its standard input closes. `--app-key=KEY` is the app
// it signs in as, `--email=ADDRESS` the account; `--refresh-token=TOKEN` adds a refresh token
// the service accepts, so a test can read the Dropbox through its API.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "fakes/dropbox_server.hpp"

int main(int argc, char** argv) {
    std::optional<std::string> app_key, email;
    std::vector<std::string> refresh_tokens;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--app-key=", 0) == 0) {
            app_key = arg.substr(10);
        } else if (arg.rfind("--email=", 0) == 0) {
            email = arg.substr(8);
        } else if (arg.rfind("--refresh-token=", 0) == 0) {
            refresh_tokens.push_back(arg.substr(16));
        } else {
            std::cerr << "unknown argument " << arg << "\n";
            return 2;
        }
    }
    auto dropbox =
        app_key ? korvane::testing::FakeDropbox(*app_key) : korvane::testing::FakeDropbox();
    if (email) dropbox.set_account_email(*email);
    for (const auto& token : refresh_tokens) dropbox.add_refresh_token(token);
    std::cout << dropbox.api_base() << ' ' << dropbox.content_base() << ' ' << dropbox.auth_base()
              << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
