/*
 * Checks the masking of private text in log lines, the crash log, and the report with its recent
 * log lines. The masking and fitting tests are tables of input and expected text. The crash tests
 * run the fatal part in a child process through the death-test macros, so the terminate handler
 * and the log folder recorded there do not reach the other tests. The parent then reads crash.log
 * from the temporary folder and splits its lines with crash_records, which also checks their
 * layout.
 */
#include "diagnostics/diagnostics.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/runtime.hpp"
#include "support/temp_folder.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::sys_days;
using namespace std::chrono_literals;

using TempDir = korvane::testing::TempFolder;
using korvane::testing::read_file;
using korvane::testing::write_file;

// ---- redaction ----

TEST(RedactLogLine, EachRuleAndItsEdges) {
    struct Case {
        const char* line;
        std::optional<fs::path> vault;
        const char* expected;
    };
    const std::optional<fs::path> none;
    const fs::path vault = "/home/u/Vault";
    // The expected text shows where a masked name begins. Note names may hold blanks, so "Saved My
    // Note.md" becomes "<note>" as a whole, while a colon, quote, bracket or slash in front stops
    // the match: "Note: Daily.md" gives "Note: <note>". Outside the vault a name needs the .md
    // ending; behind the vault marker any path is masked, so img.png turns into <note> and the
    // subfolder sub disappears as well.
    const Case cases[] = {
        // bearer credentials
        {"Authorization: Bearer abc.def", none, "Authorization: Bearer <redacted>"},
        {"sent BEARER ", none, "sent BEARER <redacted>"},
        {"h='bearer x1;y'", none, "h='bearer <redacted>;y'"},
        // keyed values, also inside longer words
        {"token=abc&x=1", none, "token=<redacted>&x=1"},
        {"access_token=abc123 next", none, "access_token=<redacted> next"},
        {"refresh_token = xyz", none, "refresh_token = <redacted>"},
        {"password: hunter2, ok", none, "password: <redacted>, ok"},
        {"PASSWORD=p SECRET=s", none, "PASSWORD=<redacted> SECRET=<redacted>"},
        {"token\u00a0=\u00a0abc", none, "token\u00a0=\u00a0<redacted>"},
        {"my secret", none, "my secret"},
        {"sk_recovery:\"K-1\"", none, "sk_recovery:\"<redacted>\""},
        {"{\"refresh_token\":\"r-1\",\"x\":1}", none, "{\"refresh_token\":\"<redacted>\",\"x\":1}"},
        {"secret 'abc' x", none, "secret '<redacted>' x"},
        // user info of the first address
        {"GET https://user:pw@example.com/secretpath/alice", none, "GET https://<url>"},
        {"GET HTTPS://u:p@h.io/x, then http://v:q@k.io/y", none,
         "GET https://<url>, then http://<url>"},
        {"GET https://user@example.com/", none, "GET https://<url>"},
        // web addresses
        {"Visit HTTP://Example.com/a.", none, "Visit http://<url>."},
        {"see https://x.io/a?b=1, then", none, "see https://<url>, then"},
        {"xhttps://a.b (http://c.d)", none, "xhttps://<url> (http://<url>)"},
        {"ftp://host/x", none, "ftp://host/x"},
        // e-mail addresses
        {"mail bob@example.com.", none, "mail <email>."},
        {"to=alice@mail.org", none, "to=<email>"},
        {"a@b.co! c@d.io", none, "<email>! <email>"},
        {"@example.com", none, "@example.com"},
        {"a@localhost", none, "a@localhost"},
        {"a@.com", none, "a@.com"},
        {"a@b@c.com", none, "a@<email>"},
        // the vault folder, both separators, case-sensitive
        {"open /home/u/Vault/img.png", vault, "open <vault>/<note>"},
        {"at \\home\\u\\Vault\\sub\\Note.md", vault, "at <vault>\\<note>"},
        {"open /HOME/u/vault/x", vault, "open /HOME/u/vault/x"},
        {"open /home/u/Vault/x", none, "open /home/u/Vault/x"},
        {"C:/Users/u/Vault/a.png", fs::path("C:\\Users\\u\\Vault\\"), "<vault>/<note>"},
        {"root / only", fs::path("/"), "root / only"},
        // note names
        {"Saved My Note.md", none, "<note>"},
        {"Saved folder/My Note.md", none, "Saved folder/<note>"},
        {"moved a.md to b.md", none, "<note> <note>"},
        {"Note: Daily.md", none, "Note: <note>"},
        {"key=\"a b.md\"", none, "key=\"<note>\""},
        {"(docs/a.MD)", none, "(docs/<note>)"},
        {"file a.mdx and a.md_b and a.md-c", none, "file a.mdx and a.md_b and a.md-c"},
        {"see .md and see\u3000.md", none, "see .md and see\u3000.md"},
        {"x a.md\u00e9 a.md\u0663", none,
         "x a.md\u00e9 a.md\u0663"},  // letters and digits of any script
        {".md first", none, ".md first"},
        {"x/.md", none, "x/<note>"},
        {"nothing to hide here, 42", none, "nothing to hide here, 42"},
    };
    // The input line is printed on a mismatch, since the loop would otherwise not tell which row
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(redact_log_line(c.line, c.vault), c.expected) << "line: " << c.line;
}

TEST(RedactLogLine, KeyedValueIsRedactedOnceByTheShorterKey) {
    // "token" already hid the value; "access_token" then finds only the marker.
    EXPECT_EQ(redact_secrets("access_token=abc"), "access_token=<redacted>");
    std::string text = "0123456789";
    // The end index is exclusive: 2 and 4 replace the characters at 2 and 3, and "456789" stays.
    redact_range(text, 2, 4);
    EXPECT_EQ(text, "01<redacted>456789");
}

// The function works on one token. A bare .md has no name to hide and stays, and the vault marker
// counts only when a separator follows it, so "<vault>x/y" is unchanged while "<vault>/" gains a
// <note>.
TEST(RedactLogLine, MaskNotePath) {
    const std::pair<const char*, const char*> cases[] = {
        {"a\\b\\c.MD", "a\\b\\<note>"},       {"c.md", "<note>"},     {".md", ".md"},
        {"<vault>/", "<vault>/<note>"},       {"<vault>", "<vault>"}, {"<vault>x/y", "<vault>x/y"},
        {"<vault>\\a\\b", "<vault>\\<note>"},
    };
    for (const auto& [token, expected] : cases) EXPECT_EQ(mask_note_path(token), expected) << token;
}

// ---- crash log ----

sys_days day(int y, unsigned m, unsigned d) {
    // Gives midnight UTC of the date as a system-clock day, so hours down to nanoseconds can be
    // added to it directly.
    return sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}};
}

TEST(CrashLog, ReportLine) {
    const auto time = day(2026, 3, 1) + 9h + 15min + 2s + 418ms;
    EXPECT_EQ(format_panic_report({"boom", "src/lib.rs:10:5", "main", time}),
              "[2026-03-01T09:15:02.418+00:00] panic in thread 'main' at src/lib.rs:10:5: boom\n");
    // The fraction grows with the precision needed: 418 ms prints three digits, 100 ns more prints
    // nine, and a whole second prints none. A line break inside the message is written as it is.
    EXPECT_EQ(format_panic_report({"two\nlines", "a.cpp:1:2", "<unnamed>", time + 100ns}),
              "[2026-03-01T09:15:02.418000100+00:00] panic in thread '<unnamed>' at a.cpp:1:2: "
              "two\nlines\n");
    EXPECT_TRUE(format_panic_report({"m", "l", "t", time - 418ms})
                    .starts_with("[2026-03-01T09:15:02+00:00] "));
}

TEST(CrashLog, PayloadTextsAndThreadNames) {
    // Exceptions derived from std::exception, strings and C strings give their text; any other
    // type, such as the int below, gives a fixed one.
    EXPECT_EQ(panic_message(std::make_exception_ptr(std::runtime_error("fixed"))), "fixed");
    EXPECT_EQ(panic_message(std::make_exception_ptr(std::string("owned"))), "owned");
    EXPECT_EQ(panic_message(std::make_exception_ptr("static")), "static");
    EXPECT_EQ(panic_message(std::make_exception_ptr(42)), "non-string panic payload");

    // On Linux the main thread carries the name of the program by default, so "main" has to come
    // from recognising the thread.
    EXPECT_EQ(current_thread_name(), "main");
    std::string unnamed, named;
    // A new thread on Linux inherits the name of its creator, yet one that was not named must
    // report "<unnamed>". The join before the checks makes it valid to read the string the thread
    // wrote.
    std::thread([&] { unnamed = current_thread_name(); }).join();
    std::thread([&] {
        pthread_setname_np(pthread_self(), "indexer");
        named = current_thread_name();
    }).join();
    EXPECT_EQ(unnamed, "<unnamed>");
    EXPECT_EQ(named, "indexer");
}

TEST(CrashLog, SizeRuleAndMissingFolders) {
    TempDir tmp;
    const fs::path file = tmp.path() / "state" / "logs" / "crash.log";
    // Neither state nor logs exists yet, so the append has to create both folders.
    append_crash_log(file, "first\n");
    EXPECT_EQ(read_file(file), "first\n");

    // At the limit the file is kept and appended to; one byte more and it starts over.
    write_file(file, std::string(kCrashLogMaxBytes, 'x'));
    append_crash_log(file, "kept\n");
    // The size is tested before the write, so a file exactly at the limit still grows by the 5
    // bytes of "kept" and its newline.
    EXPECT_EQ(fs::file_size(file), kCrashLogMaxBytes + 5);

    write_file(file, std::string(kCrashLogMaxBytes + 1, 'x'));
    append_crash_log(file, "fresh\n");
    EXPECT_EQ(read_file(file), "fresh\n");
}

TEST(CrashLog, FailuresAreSilent) {
    TempDir tmp;
    // A regular file in the place of the parent folder makes creating the folder fail; further
    // down, a folder named crash.log makes opening the file fail. Both calls must return without
    // throwing, because an escaping exception would fail this test.
    write_file(tmp.path() / "blocker", "a file where a folder should be");
    append_crash_log(tmp.path() / "blocker" / "crash.log", "lost\n");
    fs::create_directory(tmp.path() / "crash.log");
    append_crash_log(tmp.path() / "crash.log", "lost\n");
    EXPECT_TRUE(fs::is_directory(tmp.path() / "crash.log"));
}

// Accepts a date and time with an optional fraction of 3, 6 or 9 digits and the offset +00:00. The
// fraction length counts its dot: "2026-03-01T09:15:02.418+00:00" has 29 characters, and 29 - 19 -
// 6 leaves 4. Digits are checked by shape, not by range, so a month of 99 would pass.
bool is_utc_timestamp(std::string_view t) {
    constexpr std::string_view kShape = "0000-00-00T00:00:00";  // 0 stands for a digit
    if (t.size() < kShape.size() + 6 || !t.ends_with("+00:00")) return false;
    const std::size_t fraction = t.size() - kShape.size() - 6;
    if (fraction != 0 && fraction != 4 && fraction != 7 && fraction != 10) return false;
    std::string shape(kShape);
    if (fraction != 0) shape += "." + std::string(fraction - 1, '0');
    // The shape ends before the offset, which ends_with has already checked.
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool ok = shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(t[i])) != 0
                                        : t[i] == shape[i];
        if (!ok) return false;
    }
    return true;
}

// Every record of a crash.log as {thread, location, message}, checked against the layout.
std::vector<std::array<std::string, 3>> crash_records(const fs::path& file) {
    std::vector<std::array<std::string, 3>> records;
    std::istringstream in(read_file(file));
    for (std::string line; std::getline(in, line);) {
        // The three searches run from left to right, each starting at the hit before it. The
        // location ends at the first colon followed by a blank, so the plain colons in "a.cpp:1:2"
        // do not end it.
        const std::size_t close = line.find("] panic in thread '");
        const std::size_t at = line.find("' at ", close);
        const std::size_t colon = line.find(": ", at);
        // The order of the conditions matters: close is known to be a real position before substr
        // uses it.
        if (!line.starts_with('[') || close == std::string::npos || at == std::string::npos ||
            colon == std::string::npos || !is_utc_timestamp(line.substr(1, close - 1))) {
            ADD_FAILURE() << "not a crash line: " << line;
            continue;
        }
        // 19 is the length of the text searched for first, and the 5 below that of the second, so
        // the name and the location are cut without their quotes and separators. A message with a
        // line break would leave a second line that fails the layout check.
        const std::size_t name = close + 19;
        records.push_back({line.substr(name, at - name), line.substr(at + 5, colon - at - 5),
                           line.substr(colon + 2)});
    }
    return records;
}

using CrashLogDeathTest = ::testing::Test;

// The test framework catches what escapes a death test, so end the process the way an
// uncaught exception does, with the exception still current.
[[noreturn]] void terminate_on_main_thread(const char* message) {
    try {
        throw std::runtime_error(message);
    } catch (...) {
        std::terminate();
    }
}

TEST_F(CrashLogDeathTest, UncaughtExceptionOnThreadWritesCrashLogThenAborts) {
    TempDir tmp;
    const fs::path logs = tmp.path() / "logs";
    // The statement runs in a child process whose error output must match the pattern. Files are
    // what carries the rest of the outcome back to the parent.
    EXPECT_DEATH(
        {
            install_panic_hook(logs);
            std::thread([] { throw std::runtime_error("boom on worker"); }).join();
        },
        "boom on worker");
    const auto records = crash_records(logs / "crash.log");
    ASSERT_EQ(records.size(), 1u);
    // The thread was given no name, and a thrown exception does not tell where it was thrown, so
    // both places hold their fallback text.
    EXPECT_EQ(records[0], (std::array<std::string, 3>{"<unnamed>", "<unknown>", "boom on worker"}));
}

TEST_F(CrashLogDeathTest, RecordedLogsFolderWinsOverEarlyOne) {
    TempDir tmp;
    EXPECT_DEATH(
        {
            install_panic_hook(tmp.path() / "early");
            set_log_dir(tmp.path() / "recorded");
            set_log_dir(tmp.path() / "ignored");
            std::thread([] {
                pthread_setname_np(pthread_self(), "sync");
                throw 7;
            }).join();
        },
        "");
    // The first set_log_dir call decides: it beats the folder given to install_panic_hook, and the
    // later call changes nothing. The losing folders are not even created.
    EXPECT_FALSE(fs::exists(tmp.path() / "early"));
    EXPECT_FALSE(fs::exists(tmp.path() / "ignored"));
    const auto records = crash_records(tmp.path() / "recorded" / "crash.log");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][0], "sync");
    EXPECT_EQ(records[0][2], "non-string panic payload");
}

// Recording an absent folder is a decision too: it overrides the folder passed to
// install_panic_hook, so no crash.log is written, but the crash must still reach the handler that
// was set before the hook.
TEST_F(CrashLogDeathTest, NoFolderMarkWritesNothingButPreviousHandlerStillRuns) {
    TempDir tmp;
    EXPECT_DEATH(
        {
            std::set_terminate([] {
                // The text goes to stderr because that is the stream the death test matches
                // against its pattern.
                std::fputs("previous handler ran\n", stderr);
                // A terminate handler must not return, so it has to end the process itself.
                std::abort();
            });
            install_panic_hook(tmp.path());
            set_log_dir(std::nullopt);
            install_panic_hook(tmp.path());  // a second install must not wrap the hook twice
            std::thread([] { throw std::runtime_error("x"); }).join();
        },
        "previous handler ran");
    EXPECT_FALSE(fs::exists(tmp.path() / "crash.log"));
}

TEST_F(CrashLogDeathTest, PanicGoesToTheLogUnderItsTarget) {
    TempDir tmp;
    struct Case {
        spdlog::level::level_enum level;
        bool logged;
    };
    // With logging switched off the record must still reach crash.log and the message stderr; the
    // level silences nothing but korvane.log.
    for (const Case c : {Case{spdlog::level::info, true}, Case{spdlog::level::off, false}}) {
        // The two cases need a folder each, because crash.log is appended to and exactly one
        // record is expected.
        const fs::path dir = tmp.path() / (c.logged ? "on" : "off");
        EXPECT_DEATH(
            {
                set_log_dir(dir);
                auto logger = spdlog::basic_logger_mt("app", (dir / "korvane.log").string());
                logger->set_pattern("%l %n %v");
                spdlog::set_default_logger(logger);
                spdlog::set_level(c.level);
                install_panic_hook(std::nullopt);
                terminate_on_main_thread("logged boom");
            },
            "logged boom");
        const auto records = crash_records(dir / "crash.log");
        ASSERT_EQ(records.size(), 1u);
        const std::string log = read_file(dir / "korvane.log");
        if (c.logged) {
            // The pattern prints level, logger name and text. The default logger is called "app",
            // so the name seen here shows that the hook logs under a name of its own.
            EXPECT_TRUE(log.starts_with("error korvane_lib::diagnostics ["));
            EXPECT_TRUE(log.ends_with("] panic in thread 'main' at <unknown>: logged boom\n"));
        } else {
            EXPECT_EQ(log, "");
        }
    }
}

TEST_F(CrashLogDeathTest, FatalStartUpErrorReportsWithLocationAndExits101) {
    TempDir tmp;
    EXPECT_EXIT(
        {
            install_panic_hook(tmp.path());
            fatal_error("'main' window not configured");
        },
        ::testing::ExitedWithCode(101), "thread 'main' panicked at .*'main' window not configured");
    const auto records = crash_records(tmp.path() / "crash.log");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][0], "main");
    // The location is that of the fatal_error call, not one inside the diagnostics code. The line
    // number is left out, as it moves with edits to this test.
    EXPECT_NE(records[0][1].find("diagnostics_test.cpp:"), std::string::npos) << records[0][1];
    EXPECT_EQ(records[0][2], "'main' window not configured");
}

TEST_F(CrashLogDeathTest, ExceptionAtATaskRootIsReportedAndTheTaskFails) {
    TempDir tmp;
    // The child ends with 0 only if the task's result holds the error with the exception's text.
    // This shows that the process outlives the exception, while the pattern and crash.log show
    // that it was reported as well.
    EXPECT_EXIT(
        {
            install_panic_hook(tmp.path());
            Runtime runtime;
            auto result =
                runtime.spawn([]() -> int { throw std::runtime_error("task boom"); }).wait();
            runtime.shutdown();
            std::_Exit(!result && result.error().detail == "task boom" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "panicked at <unknown>:");
    const auto records = crash_records(tmp.path() / "crash.log");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][2], "task boom");
}

// ---- recent log lines and the report ----

TEST(RecentLogLines, WindowDropsOnlyACutFirstLine) {
    TempDir tmp;
    const fs::path log = tmp.path() / "korvane.log";
    std::string body = "first line\n";
    while (body.size() + 20 <= kRecentLogWindowBytes) body += "filler line of text\n";
    // The last line fills the rest so that the file is exactly as long as the window, newline
    // included. The loop above must therefore stop at least one byte short of it.
    body += std::string(kRecentLogWindowBytes - body.size() - 1, 'z') + "\n";
    ASSERT_EQ(body.size(), kRecentLogWindowBytes);

    write_file(log, body);
    // The two large limits keep the line count and the budget out of play, so that the window
    // alone decides.
    auto lines = recent_log_lines(log, std::nullopt, 100'000, 1'000'000);
    EXPECT_EQ(lines.front(), "first line");

    // One more byte in front pushes the window's start into the first line, now "Xfirst line". A
    // line that lost its beginning is dropped as a whole, so the next one comes first.
    write_file(log, "X" + body);
    lines = recent_log_lines(log, std::nullopt, 100'000, 1'000'000);
    EXPECT_EQ(lines.front(), "filler line of text");
}

TEST(RecentLogLines, SplittingDecodingLimitAndRedaction) {
    TempDir tmp;
    const fs::path log = tmp.path() / "korvane.log";
    // Covers a CRLF ending that goes, a lone carriage return that stays, an invalid byte that
    // becomes U+FFFD, an empty line that is kept, and a last line without a newline.
    write_file(log, "a\r\nb\rc\n\xff ok\n\nSaved /v/Inbox/Idea.md\nlast");
    EXPECT_EQ(
        recent_log_lines(log, fs::path("/v"), 200, 12'288),
        (std::vector<std::string>{"a", "b\rc", "\uFFFD ok", "", "Saved <vault>/<note>", "last"}));

    std::string many;
    // 300 lines against a limit of 200 leave the newest, n100 to n299, still with the oldest
    // first.
    for (int i = 0; i < 300; ++i) many += "n" + std::to_string(i) + "\n";
    write_file(log, many);
    const auto lines =
        recent_log_lines(log, std::nullopt, kRecentLogMaxLines, kRecentLogBudgetBytes);
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_EQ(lines.front(), "n100");
    EXPECT_EQ(lines.back(), "n299");

    // A newest line larger than the budget on its own comes back as its beginning.
    write_file(log, "older\n" + std::string(20'000, 'q') + "\n");
    const auto cut = recent_log_lines(log, std::nullopt, kRecentLogMaxLines, kRecentLogBudgetBytes);
    ASSERT_EQ(cut.size(), 1u);
    // Three bytes of the budget go to the two quotes and the comma of a JSON array element.
    // Nothing is left for "older", so it is dropped.
    EXPECT_EQ(cut[0], std::string(kRecentLogBudgetBytes - 3, 'q'));

    EXPECT_TRUE(recent_log_lines(tmp.path() / "missing.log", std::nullopt, 200, 12'288).empty());
}

TEST(RecentLogLines, FitToBudget) {
    using Lines = std::vector<std::string>;
    struct Case {
        Lines lines;
        std::size_t budget;
        Lines expected;
    };
    const std::string long_line(20, 'x');
    const Case cases[] = {
        {{"aaaa", "bb"}, 12, {"aaaa", "bb"}},  // costs 7 + 5: exactly the budget
        {{"aaaa", "bb"}, 11, {"bb"}},          // whole lines go from the oldest end
        {{"short", long_line}, 10, {"xxxxxxx"}},
        {{long_line, "short"}, 10, {"short"}},  // only the newest line is ever cut
        {{"\xC3\xA9\xC3\xA9\xC3\xA9"}, 8, {"\xC3\xA9\xC3\xA9"}},  // never inside a character
        {{"\"\"\""}, 7, {"\"\""}},                                // escapes count
        {{"a\x01"}, 9, {"a"}},
        {{}, 10, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(fit_lines_to_budget(c.lines, c.budget), c.expected);
}

TEST(DiagnosticsReport, LayoutAndFallbacks) {
    TempDir tmp;
    // One line for each kind of masking, so the report proves that its log lines pass through the
    // redaction.
    write_file(tmp.path() / "korvane.log",
               "INFO opened " + (tmp.path() / "vault" / "Daily.md").string() +
                   "\nWARN retry token=abc for bob@example.com\n"
                   "ERROR GET https://user:pw@example.com/secretpath/alice\n");

    DiagnosticsInputs inputs;
    inputs.app_version = "0.24.0";
    inputs.os = "linux";
    inputs.os_version = "Debian GNU/Linux 12";
    inputs.webview_version = " \u3000\t";  // blanks only: the host's own version is reported
    inputs.host_webview_version = "2.50.1";
    inputs.sync_target_kind = "webdav";
    inputs.vault_root = tmp.path() / "vault";
    inputs.note_count = 12;
    inputs.folder_count = 3;
    inputs.logs_dir = tmp.path();
    const DiagnosticsReport report = diagnostics_gather(inputs);
    // No language was set, so "en" is the fallback, and the architecture is not set by the test
    // either. The text is compared as a whole because it fixes the order of the members too.
    EXPECT_EQ(
        diagnostics_report_json(report),
        R"({"appVersion":"0.24.0","os":"linux","osVersion":"Debian GNU/Linux 12",)"
        R"("arch":"x86_64","webviewVersion":"2.50.1","uiLanguage":"en",)"
        R"("syncTargetKind":"webdav","noteCount":12,"folderCount":3,)"
        R"("recentLogs":["INFO opened <vault>/<note>","WARN retry token=<redacted> for <email>",)"
        R"("ERROR GET https://<url>"]})");

    inputs.webview_version = " 2.48 ";  // given: kept untrimmed
    inputs.ui_language = "id";
    // Without a logs folder the list of recent lines is empty and the rest of the report is still
    // made.
    inputs.logs_dir.reset();
    auto other = diagnostics_gather(inputs);
    EXPECT_EQ(other.webview_version, " 2.48 ");
    EXPECT_EQ(other.ui_language, "id");
    EXPECT_TRUE(other.recent_logs.empty());

    // With neither version known the member stays in the JSON as null instead of being left out.
    inputs.webview_version.reset();
    inputs.host_webview_version.reset();
    other = diagnostics_gather(inputs);
    EXPECT_EQ(other.webview_version, std::nullopt);
    EXPECT_NE(diagnostics_report_json(other).find(R"("webviewVersion":null)"), std::string::npos);
}

}  // namespace
}  // namespace korvane
