/*
 * Pins down how tasks, the checkbox lines of Markdown notes, are parsed, patched, collected from a
 * vault and edited in place. The first tests call the text functions on plain strings. TaskScan
 * writes notes into a temporary vault and checks the ordered list that a scan returns. TaskEdit
 * changes one line at a time, addressed by its number together with the text the caller last saw,
 * and compares the bytes of the file afterwards. TaskCommands builds on TaskEdit and drives the
 * same edits through JSON commands, with a stub for the note index and a record of the writes
 * announced.
 */
#include "tasks/tasks.hpp"

#include <gtest/gtest.h>

#include "support/commands.hpp"
#include "support/temp_folder.hpp"

// Patches are written with designated initialisers naming only the keys a case sets; g++ 12
// warns about every member left to its default there.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace korvane {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;
using Strings = std::vector<std::string>;

constexpr std::string_view kCal = "\xF0\x9F\x93\x85";

// Adds no spaces of its own: cal("Pay rent ", " 2026-05-01") makes the mark a separate word, while
// cal("", "anything") glues it to the text.
std::string cal(std::string_view before, std::string_view after) {
    return std::string(before) + std::string(kCal) + std::string(after);
}

TEST(TaskItemOf, PlacesTheLineInItsNote) {
    // The text field loses the indent and the box but keeps the tag and the date, which are also
    // parsed into their own fields. raw_line keeps the indent, since an edit later compares the
    // line with it.
    const std::string_view line = "  - [ ] Buy milk #groceries @2026-05-01";
    const TaskItem expected{
        .id = "Projects/Plan.md:12",
        .rel = "Projects/Plan.md",
        .note_title = "Plan",
        .folder_rel = "Projects",
        .line_number = 12,
        .raw_line = std::string(line),
        .text = "Buy milk #groceries @2026-05-01",
        .completed = false,
        .due_date = "2026-05-01",
        .due_time = std::nullopt,
        .tags = {"groceries"},
    };
    EXPECT_EQ(task_item_of("Projects/Plan.md", "Plan", "Projects", 12, line), expected);
    // A list item without a box gives no task, and that is not an error.
    EXPECT_EQ(task_item_of("Projects/Plan.md", "Plan", "Projects", 12, "- text"), std::nullopt);
}

TEST(TaskMetaPatch, RewritesDueDatesAndTags) {
    struct Case {
        // Marks are found word by word and go with the punctuation around them:
        // "(due:2026-05-01)," is replaced as a whole. The calendar mark takes a date that follows
        // it along, but in front of "tomorrow" it goes alone.
        std::string text;
        // Removal runs before adding, so "a #x b" with x in both lists ends as "a b #x". Tags
        // compare without regard to case for ASCII letters only: WORK removes #Work, but a capital
        // accented letter does not match its small form. A malformed tag to remove is ignored,
        // while one to add is an error.
        TaskMetaPatch patch;
        std::string expected;
    };
    // A new date takes the place of the first mark and further marks are dropped: "a @2026-01-01 b
    // due:2026-01-02" becomes "a @2026-03-03 b". Without a mark it is appended. clear_due wins
    // over due_date, which is then not even checked, as 2026-02-30 shows. A due_time without a
    // date changes nothing. Appending a tag leaves double spaces and tabs as they were.
    const Case cases[] = {
        {"Buy milk @2026-05-01", {.due_date = "2026-05-03"}, "Buy milk @2026-05-03"},
        {"Buy milk @2026-05-01",
         {.due_date = "2026-05-03", .due_time = "18:00"},
         "Buy milk @2026-05-03T18:00"},
        {"Call (due:2026-05-01), then mail",
         {.due_date = "2026-06-01"},
         "Call @2026-06-01 then mail"},
        {cal("Pay rent ", " 2026-05-01"), {.clear_due = true}, "Pay rent"},
        {cal("Pay rent ", " 2026-05-01"), {.due_date = "2026-06-01"}, "Pay rent @2026-06-01"},
        {cal("", " tomorrow"), {.clear_due = true}, "tomorrow"},
        {"a @2026-01-01 b due:2026-01-02", {.due_date = "2026-03-03"}, "a @2026-03-03 b"},
        {"Plan trip", {.due_date = "2026-02-30", .clear_due = true}, "Plan trip"},
        {"Plan trip @2026-01-01", {.due_time = "10:00"}, "Plan trip @2026-01-01"},
        {"Write  report\t#work", {.add_tags = {"#urgent"}}, "Write  report\t#work #urgent"},
        {"Write report #Work", {.add_tags = {"work"}}, "Write report #Work"},
        {"Write report #Work", {.remove_tags = {"WORK"}}, "Write report"},
        {"a #x b", {.add_tags = {"x"}, .remove_tags = {"x"}}, "a b #x"},
        {"a #x", {.remove_tags = {"bad tag"}}, "a #x"},
        {"x", {.add_tags = {"A", "a"}}, "x #A"},
        {"#only", {.remove_tags = {"only"}}, ""},
        {"", {.due_date = "2026-05-01"}, "@2026-05-01"},
        {"a #caf\xC3\xA9, b", {.remove_tags = {"CAF\xC3\x89"}}, "a #caf\xC3\xA9, b"},
        {"a #caf\xC3\xA9, b", {.remove_tags = {"Caf\xC3\xA9"}}, "a b"},
    };
    for (const Case& c : cases) {
        const Result<std::string> out = apply_task_meta_patch(c.text, c.patch);
        ASSERT_TRUE(out.has_value()) << c.text << ": " << out.error().detail;
        EXPECT_EQ(*out, c.expected) << c.text;
    }
}

TEST(TaskMetaPatch, RefusesBadValuesDueFirst) {
    struct Case {
        TaskMetaPatch patch;
        std::string message;
    };
    // Values are checked by kind and not by the order given: the last row has a bad tag and a bad
    // date, and the date is reported. "9:30" fails because hours need two digits, and 2026-02-30
    // because there is no such day.
    const Case cases[] = {
        {{.due_date = "2026-02-30"}, "Invalid due date: 2026-02-30"},
        {{.due_date = "2026-02-01", .due_time = "9:30"}, "Invalid due time: 9:30"},
        {{.add_tags = {"ok", "bad tag"}}, "Invalid tag: bad tag"},
        {{.add_tags = {"bad tag"}, .due_date = "x"}, "Invalid due date: x"},
    };
    for (const Case& c : cases) {
        const Result<std::string> out = apply_task_meta_patch("Plan trip", c.patch);
        ASSERT_FALSE(out.has_value()) << c.message;
        EXPECT_EQ(out.error(), (CoreError{ErrorKind::Validation, c.message, 0}));
    }
}

TEST(TaskMetaPatch, WordRules) {
    // A word that starts with the calendar mark counts as due whatever follows it; the other forms
    // need a valid date.
    EXPECT_TRUE(is_due_token(cal("", "anything")));
    // Brackets and full stops around the mark are peeled off before the date is read.
    EXPECT_TRUE(is_due_token("[@2026-01-01T09:30]."));
    EXPECT_FALSE(is_due_token("due:2026-13-01"));
    // A bare date is ordinary text until "@", "due:" or the calendar mark stands before it.
    EXPECT_FALSE(is_due_token("2026-01-01"));
    EXPECT_FALSE(is_due_token("(),."));
    // Repeated "#" signs are skipped and punctuation is trimmed at the ends only, so the inner dot
    // of "a.b" stays.
    EXPECT_EQ(tag_in_word("##a.b"), "a.b");
    EXPECT_EQ(tag_in_word("#(x)!"), "x");
    EXPECT_FALSE(tag_in_word("#?!").has_value());
    // The "#" has to be the first character of the word; an opening bracket before it makes the
    // word plain text.
    EXPECT_FALSE(tag_in_word("(#x)").has_value());
}

TEST(TaskMetaPatch, ReadsItsJsonWithDefaultsAndStrictTypes) {
    // A null dueDate equals an absent one, and the unknown key "other" is ignored.
    const auto patch = json::read_text<TaskMetaPatch>(
        R"({"dueDate":null,"addTags":["a"],"other":1,"dueTime":"10:00"})");
    ASSERT_TRUE(patch.has_value()) << patch.error().message;
    EXPECT_EQ(*patch, (TaskMetaPatch{.add_tags = {"a"}, .due_time = "10:00"}));
    // null is refused for a list and for a flag, as are a number inside a tag list and a key given
    // twice.
    for (const char* bad : {R"({"addTags":null})", R"({"clearDue":null})", R"({"removeTags":[1]})",
                            R"({"dueDate":"a","dueDate":"b"})"})
        EXPECT_FALSE(json::read_text<TaskMetaPatch>(bad).has_value()) << bad;
}

class TaskScan : public ::testing::Test {
  protected:
    void note(const std::string& rel, std::string_view text) {
        fs::create_directories((vault_ / rel).parent_path());
        write_file(vault_ / rel, text);
    }
    // Reads just the notes named in rels and does not walk the folder, so a test must list each
    // note it wrote.
    std::vector<TaskItem> scan(const Strings& rels) {
        return scan_vault_tasks(vault_.path(), rels);
    }

    TempFolder vault_;
};

TEST_F(TaskScan, SkipsFrontMatterAndFencedCode) {
    note("a.md",
         "---\n- [ ] in front matter\n...\n- [ ] one\n"
         "```js\n- [ ] code\n``` js\n- [ ] still code\n```\n"
         "~~~~\n- [ ] tilde\n~~~\n- [ ] tilde too\n~~~~  \n"
         "- [ ] two\n    - [ ] indented counts\n- [ ]\n");
    note("open.md", "---\n- [ ] line two\n");
    // An unclosed fence is different: it hides everything to the end of the note.
    note("unclosed.md", "- [x] before\n````\n- [ ] hidden to the end\n");
    Strings lines;
    for (const TaskItem& t : scan({"a.md", "open.md", "unclosed.md"}))
        lines.push_back(t.id + " " + t.text);
    EXPECT_EQ(lines, (Strings{"a.md:4 one", "a.md:15 two", "a.md:16 indented counts",
                              "open.md:2 line two", "unclosed.md:1 before"}));
}

TEST_F(TaskScan, OrdersOpenFirstThenByRelBytesAndLine) {
    note("alpha.md", "- [x] a done\n- [ ] a open 2\n- [ ] a open 3\n");
    note("Beta.md", "- [ ] B open\n");
    note("zeta.md", "- [ ] z open\n");
    Strings ids;
    for (const TaskItem& t : scan({"zeta.md", "alpha.md", "Beta.md"})) ids.push_back(t.id);
    EXPECT_EQ(ids, (Strings{"Beta.md:1", "alpha.md:2", "alpha.md:3", "zeta.md:1", "alpha.md:1"}));
}

TEST_F(TaskScan, RecordFieldsAndWhatIsLeftOut) {
    note("Daily/2026-03-01.md", "\xEF\xBB\xBF# Day\r\n\r\n\r\n- [ ] call @2026-03-01T09:30\r\n");
    note("Projects/Plan.md", "---\ntitle: The plan\n---\n- [X] ship #work\n");
    // The first line is 10 bytes long, so this note is exactly at the limit and is still read.
    note("big.md", "- [ ] big\n" + std::string(kMaxTaskNoteBytes - 10, 'x'));
    // Here the first line has 13 bytes and 12 are subtracted, which makes the note one byte too
    // large.
    note("bigger.md", "- [ ] bigger\n" + std::string(kMaxTaskNoteBytes - 12, 'x'));
    // A lone 0xE9 is not valid UTF-8, so the note is passed over.
    note("latin1.md", "- [ ] caf\xE9\n");
    note("nobox.md", "- [-] not a box\n");
    ASSERT_EQ(fs::file_size(vault_ / "big.md"), kMaxTaskNoteBytes);

    // A missing note and a path that leads out of the vault are skipped without an error, so one
    // bad entry does not cost the caller the other tasks.
    const std::vector<TaskItem> tasks =
        scan({"Daily/2026-03-01.md", "Projects/Plan.md", "big.md", "bigger.md", "latin1.md",
              "nobox.md", "gone.md", "../outside.md"});
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[0].id, "Daily/2026-03-01.md:4");
    EXPECT_EQ(tasks[0].folder_rel, "Daily");
    EXPECT_EQ(tasks[0].note_title, "2026-03-01");
    EXPECT_EQ(tasks[0].raw_line, "- [ ] call @2026-03-01T09:30");
    EXPECT_EQ(tasks[0].due_time, "09:30");
    EXPECT_EQ(tasks[1].id, "big.md:1");
    EXPECT_EQ(tasks[1].folder_rel, "");
    // due_date and due_time are left to their defaults, so the comparison also requires that no
    // date was found.
    const TaskItem expected{.id = "Projects/Plan.md:4",
                            .rel = "Projects/Plan.md",
                            .note_title = "The plan",
                            .folder_rel = "Projects",
                            .line_number = 4,
                            .raw_line = "- [X] ship #work",
                            .text = "ship #work",
                            .completed = true,
                            .tags = {"work"}};
    EXPECT_EQ(tasks[2], expected);
}

// hidden.md is kept apart by the "tasks" key in its front matter. code.md mentions a box inside a
// sentence, which is no task line, and folders that start with a dot are not indexed.
TEST_F(TaskScan, SelectsNotesThroughTheVaultIndex) {
    note("shown.md", "- [ ] shown\n");
    note("hidden.md", "---\ntasks: Hidden\n---\n- [ ] hidden\n");
    note("code.md", "only `- [ ] code` here\n");
    note(".dot/inside.md", "- [ ] hidden folder\n");
    IndexState slot;
    EXPECT_EQ(index_task_notes(slot, vault_.path(), false), Strings{"shown.md"});
    EXPECT_EQ(index_task_notes(slot, vault_.path(), true), Strings{"hidden.md"});
    // A vault that does not exist is an error, which keeps it distinct from a vault without tasks.
    EXPECT_EQ(index_task_notes(slot, vault_ / "gone", false).error().kind, ErrorKind::NotFound);
}

class TaskEdit : public ::testing::Test {
  protected:
    // Overwrites the file, so a loop can start each case from known text. The default path is the
    // one toggle and set_meta edit.
    fs::path put(std::string_view text, const std::string& rel = "Notes/x.md") {
        fs::create_directories((vault_ / rel).parent_path());
        write_file(vault_ / rel, text);
        return vault_ / rel;
    }
    // Takes expected before target, the reverse of toggle_task_line, so that most cases can leave
    // target out.
    Result<TaskUpdate> toggle(std::uint32_t line, std::optional<std::string_view> expected,
                              std::optional<bool> target = std::nullopt) {
        return toggle_task_line(vault_.path(), "Notes/x.md", line, target, expected);
    }
    Result<TaskUpdate> set_meta(std::uint32_t line, std::optional<std::string_view> expected,
                                const TaskMetaPatch& patch) {
        return set_task_meta_line(vault_.path(), "Notes/x.md", line, expected, patch);
    }

    TempFolder vault_;
};

TEST_F(TaskEdit, ToggleRewritesOnlyTheBox) {
    struct Case {
        std::string line;
        std::optional<bool> target;
        std::string expected;
    };
    // Without a target the box flips, and "[-]", "[]" and "[ab]" count as open and become "[x]".
    // With a target the box is written in its plain form even if the state stays, so "[X]" with
    // true becomes "[x]". Spaces before and after the text are kept.
    const Case cases[] = {
        {"- [ ] a", {}, "- [x] a"},
        {"- [x] a", {}, "- [ ] a"},
        {"- [X] a", true, "- [x] a"},
        {"- [ ] a", false, "- [ ] a"},
        {"- [-] a", {}, "- [x] a"},
        {"- [] a", {}, "- [x] a"},
        {"- [ab] a", {}, "- [x] a"},
        {"- [ab] a", false, "- [ ] a"},
        {"  3. [ ]   Call Ann  ", {}, "  3. [x]   Call Ann  "},
    };
    for (const Case& c : cases) {
        // The task sits between two other lines so that a change to a neighbour would show.
        const fs::path file = put("# Title\n" + c.line + "\nafter\n");
        const Result<TaskUpdate> update = toggle(2, c.line, c.target);
        ASSERT_TRUE(update.has_value()) << c.line << ": " << update.error().detail;
        EXPECT_EQ(read_file(file), "# Title\n" + c.expected + "\nafter\n") << c.line;
        EXPECT_EQ(update->updated_content, read_file(file));
        EXPECT_EQ(update->task.raw_line, c.expected);
    }
}

TEST_F(TaskEdit, SetMetaRebuildsTheText) {
    put("  3. [ ]   Call Ann  \n");
    // The expected line leaves out the trailing spaces of the file and still matches. Unlike a
    // toggle, a new text is written with one space after the box and nothing at the end.
    const Result<TaskUpdate> update = set_meta(1, "  3. [ ]   Call Ann", {.add_tags = {"call"}});
    ASSERT_TRUE(update.has_value()) << update.error().detail;
    EXPECT_EQ(update->updated_content, "  3. [ ] Call Ann #call\n");
    EXPECT_EQ(update->task.tags, Strings{"call"});

    put("- [X]buy @2026-01-01\n");
    // A box without a space after it is accepted and gains one. The capital X stays, since this
    // edit does not touch the state.
    const Result<TaskUpdate> due = set_meta(1, "- [X]buy @2026-01-01", {.due_date = "2026-02-02"});
    ASSERT_TRUE(due.has_value());
    EXPECT_EQ(due->updated_content, "- [X] buy @2026-02-02\n");
}

TEST_F(TaskEdit, KeepsLineEndingsAndByteOrderMark) {
    // The last line has no line end on purpose: an edit must neither add one nor turn "\r\n" into
    // "\n".
    const fs::path file = put("\xEF\xBB\xBF# T\r\n- [ ] one\r\n- [ ] last");
    ASSERT_TRUE(toggle(2, "- [ ] one").has_value());
    EXPECT_EQ(read_file(file), "\xEF\xBB\xBF# T\r\n- [x] one\r\n- [ ] last");
    const Result<TaskUpdate> update = set_meta(3, "- [ ] last", {.add_tags = {"end"}});
    ASSERT_TRUE(update.has_value());
    EXPECT_EQ(read_file(file), "\xEF\xBB\xBF# T\r\n- [x] one\r\n- [ ] last #end");
    // The returned content leaves out the byte order mark, although the file keeps it.
    EXPECT_EQ(update->updated_content, "# T\r\n- [x] one\r\n- [ ] last #end");
}

TEST_F(TaskEdit, RefusesStaleOrWrongLinesWritingNothing) {
    const std::string text = "# T\n\n\n- [ buy\n- buy\n\n  - [ ] seven\n\n- [ ] nine\n";
    struct Case {
        std::uint32_t line;
        std::optional<std::string_view> expected;
        CoreError error;
    };
    const Case cases[] = {
        {7, std::nullopt, {ErrorKind::Validation, "expected_line is required"}},
        {0, "x", {ErrorKind::InvalidName, "Invalid line number: 0"}},
        {10, "x", {ErrorKind::Modified, "Line 10 no longer exists (file has 9 lines)"}},
        {7, "- [ ] seven", {ErrorKind::Modified, "Task at line 7 changed since it was listed"}},
        {7, "  - [x] seven", {ErrorKind::Modified, "Task at line 7 changed since it was listed"}},
        {4, "- [ buy", {ErrorKind::InvalidName, "Line 4 has unclosed checkbox"}},
        {5, "- buy", {ErrorKind::InvalidName, "Line 5 is not a task list item: - buy"}},
    };
    const fs::path file = put(text);
    for (const Case& c : cases) {
        const Result<TaskUpdate> update = toggle(c.line, c.expected);
        ASSERT_FALSE(update.has_value()) << c.error.detail;
        EXPECT_EQ(update.error(), c.error);
    }
    EXPECT_EQ(set_meta(5, "- buy", {}).error().detail, "Line 5 is not a task list item");
    EXPECT_EQ(set_meta(9, "- [ ] nine", {.due_date = "2026-02-30"}).error().detail,
              "Invalid due date: 2026-02-30");
    // The cases share one file without rewriting it, so this single comparison covers all the
    // refusals above.
    EXPECT_EQ(read_file(file), text);

    // Trailing whitespace and line endings of the expected line do not matter.
    EXPECT_TRUE(toggle(7, "  - [ ] seven  \r\n").has_value());

    put("");
    EXPECT_EQ(toggle(1, "x").error().detail, "Line 1 no longer exists (file has 0 lines)");
    EXPECT_EQ(toggle_task_line(vault_.path(), "Notes/gone.md", 1, {}, "x").error().kind,
              ErrorKind::NotFound);
}

TEST_F(TaskEdit, RefusesAnEditThatWouldLeaveNoTask) {
    const std::string text = "a\n\n\n- [ ] #a\n- [x]\n";
    const fs::path file = put(text);
    // The tag is the whole text of the task. Without it the line would be a bare box, which a scan
    // does not list, and the task would vanish.
    const Result<TaskUpdate> emptied = set_meta(4, "- [ ] #a", {.remove_tags = {"a"}});
    ASSERT_FALSE(emptied.has_value());
    EXPECT_EQ(emptied.error().kind, ErrorKind::Validation);
    // The box is complete and the expected line matches, but a toggled line without text would
    // still be no task.
    EXPECT_EQ(toggle(5, "- [x]").error().kind, ErrorKind::Validation);
    EXPECT_EQ(read_file(file), text);
}

TEST_F(TaskEdit, FollowsTheNoteAsItIsNow) {
    // Another line changed after the list was made: the task line itself still matches.
    const fs::path file = put("- [ ] keep\nold\n");
    write_file(file, "- [ ] keep\nnew text\nmore\n");
    // The note is read again at each edit and just the task line is compared, so "new text" and
    // "more" are kept instead of being overwritten with older content.
    ASSERT_TRUE(toggle(1, "- [ ] keep").has_value());
    EXPECT_EQ(read_file(file), "- [x] keep\nnew text\nmore\n");

    // The task line itself moved down: the old number no longer holds it.
    write_file(file, "inserted\n- [x] keep\n");
    EXPECT_EQ(toggle(1, "- [x] keep").error().kind, ErrorKind::Modified);

    put("- [ ] plan\n", "Work/Plans/Q3.md");
    const Result<TaskUpdate> update =
        toggle_task_line(vault_.path(), "Work/Plans/Q3.md", 1, {}, "- [ ] plan");
    ASSERT_TRUE(update.has_value()) << update.error().detail;
    EXPECT_EQ(update->task.id, "Work/Plans/Q3.md:1");
    EXPECT_EQ(update->task.folder_rel, "Work/Plans");
    // Without front matter the title falls back to the file name without its extension.
    EXPECT_EQ(update->task.note_title, "Q3");
}

class TaskCommands : public TaskEdit {
  protected:
    // With open false, current_root stays an empty function, which the commands treat as no open
    // vault.
    VaultServices services(bool open = true) {
        VaultServices s;
        if (open) s.current_root = [this] { return std::optional<fs::path>(vault_.path()); };
        s.self_write = [this](const fs::path& p) { self_writes_.push_back(p); };
        return s;
    }
    // The commands are built anew for each call from the current task_notes_, so a test may
    // replace the stub halfway.
    CommandResult run(std::string_view name, const VaultServices& s, std::string args) {
        return testing::run(task_commands(task_notes_), name, s, std::move(args));
    }

    TaskNotes task_notes_ = [](const fs::path&, bool only_hidden) -> Result<Strings> {
        return only_hidden ? Strings{} : Strings{"Notes/x.md"};
    };
    std::vector<fs::path> self_writes_;
};

TEST_F(TaskCommands, ScanAnswersEmptyWithoutVaultAndListsThroughTheIndex) {
    put("- [ ] one\n");
    // Without a vault a scan answers with an empty list, whereas an edit fails with NoVault.
    EXPECT_EQ(run("tasks_scan_vault", services(false), "{}"), "[]");
    EXPECT_EQ(run("tasks_scan_vault", services(), R"({"onlyHidden":true})"), "[]");
    // null for a flag means its default here, unlike in a task patch, where it is refused.
    const CommandResult listed = run("tasks_scan_vault", services(), R"({"onlyHidden":null})");
    ASSERT_TRUE(listed.has_value());
    // Compared as text, so key order matters too, and a missing due date must be written as null
    // and not left out.
    EXPECT_EQ(*listed,
              R"([{"id":"Notes/x.md:1","rel":"Notes/x.md","noteTitle":"x","folderRel":"Notes",)"
              R"("lineNumber":1,"rawLine":"- [ ] one","text":"one","completed":false,)"
              R"("dueDate":null,"dueTime":null,"tags":[]}])");
    EXPECT_TRUE(
        testing::is_invalid_args(run("tasks_scan_vault", services(), R"({"onlyHidden":1})")));

    task_notes_ = [](const fs::path&, bool) -> Result<Strings> {
        return fail(ErrorKind::NotFound, "Vault directory does not exist");
    };
    EXPECT_EQ(testing::core_error(run("tasks_scan_vault", services(), "{}")).kind,
              ErrorKind::NotFound);
}

TEST_F(TaskCommands, ScanLeavesDoneTasksOutOnlyWhenAsked) {
    put("- [x] done first\n- [ ] open\n- [X] done too\n- [ ] open too\n");
    const auto ids = [&](std::string args) {
        const CommandResult listed = run("tasks_scan_vault", services(), std::move(args));
        EXPECT_TRUE(listed.has_value());
        std::vector<std::string> found;
        // Walks the reply from one "id" key to the next. The 6 added to the position is the length
        // of the searched text, so each id runs from there to the next quote.
        for (std::size_t at = 0;
             listed && (at = listed->find(R"("id":")", at)) != std::string::npos;) {
            at += 6;
            found.push_back(listed->substr(at, listed->find('"', at) - at));
        }
        return found;
    };
    EXPECT_EQ(ids(R"({"openOnly":true})"), (Strings{"Notes/x.md:2", "Notes/x.md:4"}));
    // The done tasks follow the open ones, each group in line order; with openOnly the second
    // group is missing and the numbers stay those of the note.
    EXPECT_EQ(ids(R"({"openOnly":false})"),
              (Strings{"Notes/x.md:2", "Notes/x.md:4", "Notes/x.md:1", "Notes/x.md:3"}));
    EXPECT_EQ(ids("{}").size(), 4U);
}

TEST_F(TaskCommands, EditsReplyAndRecordTheirWrite) {
    const fs::path file = put("- [ ] one\n");
    // s holds a plain pointer to it, so the runtime has to outlive the commands run with s.
    Runtime runtime;
    VaultServices s = services();
    s.runtime = &runtime;
    const CommandResult toggled =
        run("task_toggle", s,
            R"({"rel":"Notes/x.md","lineNumber":1,"targetState":null,"expectedLine":"- [ ] one"})");
    ASSERT_TRUE(toggled.has_value()) << describe_error(testing::core_error(toggled));
    EXPECT_TRUE(toggled->ends_with(R"("updatedContent":"- [x] one\n"})")) << *toggled;
    // The write is announced with the full path.
    EXPECT_EQ(self_writes_, std::vector<fs::path>{file});

    // The expected line is the result of the toggle above; the text from before it would be
    // refused as changed.
    const CommandResult meta =
        run("task_set_meta", s,
            R"({"rel":"Notes/x.md","lineNumber":1,"expectedLine":"- [x] one",)"
            R"("patch":{"addTags":["t"]}})");
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(read_file(file), "- [x] one #t\n");

    // expectedLine is missing as well, but the absent vault is reported first.
    EXPECT_EQ(
        testing::core_error(run("task_toggle", services(false), R"({"rel":"a.md","lineNumber":1})"))
            .kind,
        ErrorKind::NoVault);
    // 4294967296 is 2^32, one more than a 32-bit line number can hold. It has to be refused,
    // because cutting it to 32 bits would give 0.
    for (const char* bad : {R"({"rel":"a.md"})", R"({"rel":"a.md","lineNumber":-1})",
                            R"({"rel":"a.md","lineNumber":4294967296})"})
        EXPECT_TRUE(testing::is_invalid_args(run("task_toggle", s, bad))) << bad;
    // The patch is required, and a null list or a repeated key inside it spoils the whole call.
    for (const char* bad :
         {R"({"rel":"a.md","lineNumber":1,"expectedLine":"x"})",
          R"({"rel":"a.md","lineNumber":1,"patch":{"addTags":null}})",
          R"({"rel":"a.md","lineNumber":1,"patch":{"clearDue":true,"clearDue":false}})"})
        EXPECT_TRUE(testing::is_invalid_args(run("task_set_meta", s, bad))) << bad;
    // Two edits succeeded, so the refused calls announced nothing.
    EXPECT_EQ(self_writes_.size(), 2u);
}

}  // namespace
}  // namespace korvane
