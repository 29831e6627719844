// The stand-in Google Drive as a process of its own, for browser tests of the end-to-end build:
// it prints its base address on the first line of its output and serves until its standard
// input closes. `--email=ADDRESS` names the signed-in account; `--refresh-token=TOKEN` adds a
// refresh token the service accepts, so a test can read the Drive through its API.
#include <iostream>
#include <string>

#include "fakes/gdrive_server.hpp"

int main(int argc, char** argv) {
    korvane::testing::FakeGoogleDrive drive;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--email=", 0) == 0) {
            drive.set_email(arg.substr(8));
        } else if (arg.rfind("--refresh-token=", 0) == 0) {
            drive.add_refresh_token(arg.substr(16));
        } else {
            std::cerr << "unknown argument " << arg << "\n";
            return 2;
        }
    }
    std::cout << drive.base_url() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
