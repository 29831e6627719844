#include "markdown/task_line.hpp"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using Strings = std::vector<std::string>;

std::optional<TaskLine> parse(std::string_view line) {
    return parse_task_line(line);
}

TEST(TaskLine, WholeRecord) {
    const std::optional<TaskLine> item = parse("  - [ ] Buy milk #groceries @2026-05-01");
    ASSERT_TRUE(item.has_value());
    const TaskLine expected{
        .text = "Buy milk #groceries @2026-05-01",
        .completed = false,
        .due_date = "2026-05-01",
        .due_time = std::nullopt,
        .tags = {"groceries"},
    };
    EXPECT_EQ(*item, expected);
}

TEST(TaskLine, WhichLinesAreTasks) {
    struct Case {
        std::string_view line;
        std::optional<std::string> text;
        bool completed;
    };
    const Case cases[] = {
        {"    * [X] Ship it", "Ship it", true},
        {"+ [x] plus", "plus", true},
        {"12. [ ] Twelfth", "Twelfth", false},
        {"3) [x] Third", "Third", true},
        {"123456789. [ ] nine", "nine", false},
        {"- [ ]x", "x", false},
        {"\u00A0- [ ]  padded \t", "padded", false},
        {"1234567890. [ ] x", {}, false},
        {"- [ ]", {}, false},
        {"- [x]   ", {}, false},
        {"-[ ] x", {}, false},
        {"-  [ ] x", {}, false},
        {"-\t[ ] x", {}, false},
        {"• [ ] x", {}, false},
        {"- []", {}, false},
        {"- [-] x", {}, false},
        {"- [xx] x", {}, false},
        {"- [ x] x", {}, false},
        {"- [/] x", {}, false},
        {"1 [ ] x", {}, false},
        {"- text", {}, false},
    };
    for (const Case& c : cases) {
        const std::optional<TaskLine> item = parse(c.line);
        ASSERT_EQ(item.has_value(), c.text.has_value()) << c.line;
        if (!item) continue;
        EXPECT_EQ(item->text, *c.text) << c.line;
        EXPECT_EQ(item->completed, c.completed) << c.line;
    }
}

TEST(TaskLine, Tags) {
    struct Case {
        std::string_view text;
        Strings tags;
    };
    const Case cases[] = {
        {"#a #a #A", {"a", "a", "A"}},
        {"tidy #home/kitchen", {"home/kitchen"}},
        {"#/home #home/ #café #Work/ProjectX", {"café", "Work/ProjectX"}},
        {"#urgent, (#home) ##a # #? #foo.bar", {"urgent", "a"}},
        {"x#y #1_2-3", {"1_2-3"}},
    };
    for (const Case& c : cases) {
        const std::optional<TaskLine> item = parse("- [ ] " + std::string(c.text));
        ASSERT_TRUE(item.has_value()) << c.text;
        EXPECT_EQ(item->tags, c.tags) << c.text;
    }
}

TEST(TaskLine, DueValues) {
    struct Case {
        std::string_view text;
        std::optional<std::string> date;
        std::optional<std::string> time;
    };
    const Case cases[] = {
        {"pay rent \xF0\x9F\x93\x85 2026-02-29", {}, {}},
        {"pay rent \xF0\x9F\x93\x85 2028-02-29,", "2028-02-29", {}},
        {"pay rent \xF0\x9F\x93\x85"
         "2028-02-28",
         {},
         {}},
        {"\xF0\x9F\x93\x85", {}, {}},
        {"due:2000-02-29", "2000-02-29", {}},
        {"due:1900-02-29", {}, {}},
        {"call @2026-05-01T24:00 due:2026-05-02", "2026-05-02", {}},
        {"meet (@2026-05-01T09:30).", "2026-05-01", "09:30"},
        {"[@2026-12-31T23:59]", "2026-12-31", "23:59"},
        {"DUE:2026-05-01 @2026-5-1 @2026-05-01t09:30", {}, {}},
        {"@2026-05-01T9:30 @2026-05-01T", {}, {}},
        {"@0000-02-29 first @2026-01-01", "0000-02-29", {}},
        {"@2026-04-31 @2026-13-01 @2026-00-10 @2026-01-00", {}, {}},
    };
    for (const Case& c : cases) {
        const std::optional<TaskLine> item = parse("- [ ] " + std::string(c.text));
        ASSERT_TRUE(item.has_value()) << c.text;
        EXPECT_EQ(item->due_date, c.date) << c.text;
        EXPECT_EQ(item->due_time, c.time) << c.text;
    }
}

TEST(TaskLine, SharedRules) {
    EXPECT_EQ(normalize_task_tag("  ##area/home "), "area/home");
    EXPECT_FALSE(normalize_task_tag("###").has_value());
    EXPECT_FALSE(normalize_task_tag("a b").has_value());
    EXPECT_EQ(parse_due_value("2024-02-29T00:00"), (DueValue{"2024-02-29", "00:00"}));
    EXPECT_FALSE(parse_due_value("2024-02-29T").has_value());
    EXPECT_FALSE(is_valid_due_date("2024-2-290"));
    EXPECT_FALSE(is_valid_due_date("２０２４-01-01"));
    EXPECT_TRUE(is_valid_due_time("23:59"));
    EXPECT_FALSE(is_valid_due_time("12:60"));
    EXPECT_FALSE(is_valid_due_time("1:300"));

    const std::optional<ListMarker> ordered = split_list_marker("42) [ ] x");
    ASSERT_TRUE(ordered.has_value());
    EXPECT_EQ(ordered->marker, "42)");
    EXPECT_EQ(ordered->rest, "[ ] x");
    EXPECT_EQ(split_list_marker("* [x]")->marker, "*");
    EXPECT_FALSE(split_list_marker("- x").has_value());
}

}  // namespace
}  // namespace korvane
