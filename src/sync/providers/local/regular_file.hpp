// Reading files of a folder location, which anyone with access to the folder may have put
// there: only regular files are opened, and never more than a caller's bound is read.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace korvane::sync {

enum class ReadFault {
    Missing,     // nothing at the path
    NotRegular,  // a link, folder, named pipe, device or socket
    TooLarge,    // more bytes than the bound
    Failed,      // the system refused; `err` holds its errno
};

struct ReadFailure {
    ReadFault fault = ReadFault::Failed;
    int err = 0;
};

// The whole of the regular file at `path` (a link is not followed), at most `limit` bytes.
// Opening never waits for a writer, so a named pipe fails at once instead of hanging.
std::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path,
                                                          std::uint64_t limit);

// The same file handed to `each` a piece at a time, in order, without holding the whole of it:
// for comparing or hashing a large file. `each` answers whether to go on; stopping early is no
// failure.
std::expected<void, ReadFailure> read_regular_file_pieces(
    const std::filesystem::path& path, std::uint64_t limit,
    const std::function<bool(std::string_view)>& each);

}  // namespace korvane::sync
