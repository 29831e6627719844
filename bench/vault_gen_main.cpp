// Writes a generated vault for timings outside this folder's programs (the browser benchmark):
// korvane_vault_gen <folder> <notes>.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "vault_gen.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <folder> <notes>\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const unsigned long long notes = std::strtoull(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || notes == 0) {
        std::fprintf(stderr, "%s: the note count must be a positive number\n", argv[0]);
        return 2;
    }
    try {
        korvane::bench::generate_vault(argv[1], static_cast<std::size_t>(notes));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
