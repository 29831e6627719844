/*
 * Checks how window geometry is saved and how a wanted size is fitted to the screen. All windows
 * share one JSON file with an entry per window name, so a write has to carry over the entries of
 * the others. Size fitting is separate arithmetic that touches no file.
 */
#include "platform/window_state.hpp"

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;
using korvane::testing::TempFolder;
using korvane::testing::write_file;

TEST(WindowState, RewritingOneWindowKeepsTheOthersAndLeavesNoTemporaryFile) {
    TempFolder dir;
    // The test does not create "config", so the first write has to.
    const fs::path file = dir / "config" / ".window-state.json";
    EXPECT_FALSE(read_window_state(file, "main"));

    ASSERT_TRUE(write_window_state(file, "main", {800, 600, 10, 20, true, false}));
    ASSERT_TRUE(write_window_state(file, "capture", {400, 300, 0, 0, false, true}));
    // The entry is replaced as a whole: the position saved first is gone, and `has_position` reads
    // false.
    ASSERT_TRUE(write_window_state(file, "main", {1024, 768, 0, 0, false, true}));

    const auto main = read_window_state(file, "main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->width, 1024);
    EXPECT_FALSE(main->has_position);
    EXPECT_TRUE(main->maximized);
    const auto capture = read_window_state(file, "capture");
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->height, 300);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{".window-state.json"});

    // An unreadable file counts as no saved state, and the next write replaces it instead of
    // failing.
    write_file(file, "not json");
    EXPECT_FALSE(read_window_state(file, "main"));
    ASSERT_TRUE(write_window_state(file, "main", {640, 480, 0, 0, false, false}));
    EXPECT_EQ(read_window_state(file, "main")->width, 640);
}

}  // namespace
}  // namespace korvane::platform

namespace korvane::platform {
namespace {

// Width and height are each cut to the free area, then raised to the minimum: an area of 600x400
// gives 640x480, although that does not fit. An area of 0x0 means unknown and leaves the wanted
// size alone; cutting to it would give the minimum.
TEST(WindowSizeFit, AWindowLargerThanTheScreensFreeAreaIsShrunkButNotBelowItsMinimum) {
    struct Case {
        WindowSize wanted, minimum, area, fitted;
    };
    const Case cases[] = {
        {{1280, 840}, {640, 480}, {1920, 1050}, {1280, 840}},  // room enough
        {{1280, 840}, {640, 480}, {1024, 740}, {1024, 740}},   // a small screen
        {{1280, 840}, {640, 480}, {1280, 720}, {1280, 720}},   // only too low
        {{1280, 840}, {640, 480}, {600, 400}, {640, 480}},     // smaller than the minimum
        {{1280, 840}, {640, 480}, {0, 0}, {1280, 840}},        // no screen to ask
    };
    for (const Case& c : cases)
        EXPECT_EQ(fit_window_size(c.wanted, c.minimum, c.area), c.fitted)
            << c.area.width << "x" << c.area.height;
}

}  // namespace
}  // namespace korvane::platform
