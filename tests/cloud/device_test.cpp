/*
 * Checks how a machine gets the name it shows for its device. A four-character suffix is kept in a
 * file in the given folder, and a usable host name takes precedence over it. The first two tests
 * feed in files and host names directly; the last compares the result with what the operating
 * system reports.
 */
#include "cloud/device.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "support/temp_folder.hpp"

namespace korvane::cloud {
namespace {

using korvane::testing::read_file;
using korvane::testing::ScopedEnv;
using korvane::testing::TempFolder;

TEST(CloudDevice, SuffixIsKeptWhenWellFormedAndReplacedOtherwise) {
    TempFolder dir;
    korvane::testing::write_file(dir / "device-suffix", "aB3f\n");
    EXPECT_EQ(device_suffix(dir.path()), "aB3f");
    // The file still ends in its newline, so a well-formed suffix is trimmed on reading and not
    // written back.
    EXPECT_EQ(read_file(dir / "device-suffix"), "aB3f\n");
    // One value has letters outside hex, one has five characters and one is empty; each must be
    // replaced on disk as well as in the result.
    for (const char* bad : {"xyz1", "abcde", ""}) {
        korvane::testing::write_file(dir / "device-suffix", bad);
        const std::string made = device_suffix(dir.path());
        EXPECT_EQ(made.size(), 4u);
        EXPECT_EQ(made.find_first_not_of("0123456789abcdef"), std::string::npos) << made;
        EXPECT_EQ(read_file(dir / "device-suffix"), made);
    }
    // A folder that does not exist yet is made for the file.
    const std::string fresh = device_suffix(dir / "new/app");
    EXPECT_EQ(read_file(dir / "new/app/device-suffix"), fresh);
}

TEST(CloudDevice, NameIsTheTrimmedHostNameOrTheSuffix) {
    struct Case {
        std::optional<std::string> host;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"studio-laptop", "studio-laptop"}, {"  box\n", "box"},
        {std::nullopt, "Desktop 0c1d"},     {"   ", "Desktop 0c1d"},
        {"\xff\xfe", "Desktop 0c1d"},
    };
    for (const Case& c : cases) EXPECT_EQ(device_name_from(c.host, "0c1d"), c.name);
}

// The name users see elsewhere for this machine, whatever the environment says.
TEST(CloudDevice, TheMachinesHostNameNamesTheDeviceOnceAndForAll) {
    ScopedEnv computer("COMPUTERNAME", "Other");
    ScopedEnv host("HOSTNAME", "other");
    char buffer[256] = {};
    // Passing one byte less than the buffer leaves its last zero in place, so the text is
    // terminated even if the name is cut.
    ASSERT_EQ(gethostname(buffer, sizeof buffer - 1), 0);
    const std::string expected = buffer;
    if (expected.empty() || expected == "localhost") GTEST_SKIP() << "this machine has no name";
    ASSERT_EQ(host_name(), expected);
    EXPECT_EQ(device_descriptor().name, expected);
    EXPECT_EQ(device_descriptor().platform, "linux");

    TempFolder dir;
    // Setting up the suffix must not displace a usable host name, yet the file is still written.
    init_device_name(dir.path());
    EXPECT_EQ(device_descriptor().name, expected);
    EXPECT_EQ(read_file(dir / "device-suffix").size(), 4u);
}

}  // namespace
}  // namespace korvane::cloud
