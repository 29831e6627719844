#include "cloud/device.hpp"

#include <gtest/gtest.h>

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
    EXPECT_EQ(read_file(dir / "device-suffix"), "aB3f\n");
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

TEST(CloudDevice, NameComesFromTheMachineOrTheSuffixAndIsFixedOnce) {
    ScopedEnv computer("COMPUTERNAME", std::nullopt);
    ScopedEnv host("HOSTNAME", std::nullopt);
    EXPECT_EQ(device_descriptor().name, "Desktop 0000");
    EXPECT_EQ(device_descriptor().platform, "linux");

    TempFolder dir;
    korvane::testing::write_file(dir / "device-suffix", "0c1d");
    {
        // Blanks only do not name the machine, even with a host name beside them.
        ScopedEnv blank("COMPUTERNAME", "   ");
        ScopedEnv named("HOSTNAME", "box");
        init_device_name(dir.path());
    }
    EXPECT_EQ(device_descriptor().name, "Desktop 0c1d");
    ScopedEnv later("COMPUTERNAME", "Other");
    init_device_name(dir.path());
    EXPECT_EQ(device_descriptor().name, "Desktop 0c1d");
}

}  // namespace
}  // namespace korvane::cloud
