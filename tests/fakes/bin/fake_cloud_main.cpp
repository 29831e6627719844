// The stand-in cloud service as a process of its own, for browser tests of the end-to-end
// build: it prints its base address on the first line of its output and serves until its
// standard input closes. Each argument is a refresh token the service accepts, `--me=FILE`
// names the file whose text `me` answers, `--sessions=FILE` the one `me/sessions` answers and
// `--latest=FILE` the one `app/latest` answers. Each line of its input is a test control line
// (`FakeCloud::apply_control_line`), answered "ok" or "refused" on its output, or a query
// (`FakeCloud::answer_query_line`), answered with one line of JSON.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "fakes/cloud_server.hpp"

int main(int argc, char** argv) {
    korvane::testing::FakeCloud cloud;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool me = arg.rfind("--me=", 0) == 0;
        const bool sessions = arg.rfind("--sessions=", 0) == 0;
        const bool latest = arg.rfind("--latest=", 0) == 0;
        if (me || sessions || latest) {
            const std::string file = arg.substr(arg.find('=') + 1);
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                std::cerr << "cannot read " << file << "\n";
                return 2;
            }
            std::ostringstream text;
            text << in.rdbuf();
            if (me)
                cloud.set_me(text.str());
            else if (sessions)
                cloud.set_sessions(text.str());
            else
                cloud.set_latest(text.str());
        } else {
            cloud.add_refresh_token(arg);
        }
    }
    std::cout << cloud.base_url() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (auto answer = cloud.answer_query_line(line))
            std::cout << *answer << std::endl;
        else
            std::cout << (cloud.apply_control_line(line) ? "ok" : "refused") << std::endl;
    }
    return 0;
}
