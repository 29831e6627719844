/*
 * Starts desktop programs to show paths and web addresses, and builds the operating-system version
 * text. For a reveal, reveal_commands decides the argument vectors without running anything;
 * reveal_in_explorer then tries the D-Bus request and falls back to opening the folder. Both ways
 * of running a program go through start(), which leaves a child that must be waited for:
 * run_and_wait does so itself, spawn_detached leaves it to a background thread. The version text
 * joins what os-release says with the kernel release from uname.
 */
#include "os/opener.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "base/fs/fsutil.hpp"
#include "base/text/percent.hpp"

extern char** environ;

namespace korvane::os {
namespace {

// The pointers borrow from the strings in argv, which must outlive the result and stay unchanged.
// The closing null is how the spawned program finds the end of its arguments.
std::vector<char*> argv_pointers(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const std::string& arg : argv) out.push_back(const_cast<char*>(arg.c_str()));
    out.push_back(nullptr);
    return out;
}

// Starts `argv` with standard input and output on /dev/null; the pid or an errno.
std::expected<pid_t, int> start(const std::vector<std::string>& argv) {
    // An empty vector would make args[0] null, so it is refused before anything is set up.
    if (argv.empty()) return std::unexpected(EINVAL);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error goes to /dev/null as well, so messages of the started program do not appear
    // in the application's console.
    for (const int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    std::vector<char*> args = argv_pointers(argv);
    pid_t pid = 0;
    // The program is looked up in PATH. The error number is the return value here, not errno.
    const int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return std::unexpected(err);
    return pid;
}

std::string unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        std::string out;
        for (std::size_t i = 1; i + 1 < value.size(); ++i) {
            // A backslash directly before the closing quote has nothing to escape and is kept, so
            // the closing quote never becomes part of the value.
            if (value[i] == '\\' && i + 2 < value.size()) ++i;
            out += value[i];
        }
        return out;
    }
    return std::string(value);
}

std::string read_text(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // An unreadable file gives empty text, which os_version_text takes as the sign to try the next
    // source.
    if (file) text << file.rdbuf();
    return text.str();
}

}  // namespace

std::string file_uri(const fs::path& absolute_path) {
    return "file://" + percent_encode_path(absolute_path.native());
}

RevealCommands reveal_commands(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec).lexically_normal();
    if (ec) absolute = path.lexically_normal();
    // Without this, the parent of "/a/b/" would be "/a/b" itself and not "/a", and the folder
    // shown below would be wrong.
    if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();

    RevealCommands commands;
    struct stat st {};
    // stat follows links, so a link to a folder opens as a folder. The lstat further down does
    // not, which keeps a link to a file away from the select request.
    if (::stat(absolute.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        commands.open_folder = {"xdg-open", absolute.native()};
        return commands;
    }
    if (::lstat(absolute.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // The URI is fully percent-encoded, so it carries no comma that dbus-send would
        // read as the next array element.
        commands.show_item = {"dbus-send",
                              "--session",
                              "--print-reply",
                              "--reply-timeout=5000",
                              "--dest=org.freedesktop.FileManager1",
                              "/org/freedesktop/FileManager1",
                              "org.freedesktop.FileManager1.ShowItems",
                              "array:string:" + file_uri(absolute),
                              "string:"};
    }
    // Links and missing paths show their folder: the opener would launch a file itself.
    commands.open_folder = {"xdg-open", absolute.parent_path().native()};
    return commands;
}

Status reveal_in_explorer(const fs::path& path) {
    const RevealCommands commands = reveal_commands(path);
    if (!commands.show_item.empty()) {
        // A program that cannot be started and a non-zero exit, such as when no file manager
        // answers on the bus, both lead to the fallback.
        if (auto status = run_and_wait(commands.show_item); status && *status == 0) return {};
    }
    return spawn_detached(commands.open_folder);
}

Status spawn_detached(const std::vector<std::string>& argv) {
    auto pid = start(argv);
    if (!pid) return fail(io_error(pid.error()));
    // Waiting in a thread keeps the finished child from staying behind as a zombie. The pid is
    // captured by value because this function returns first. The exit status is dropped, so
    // success here means started, not finished well.
    std::thread([child = *pid] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

Status open_in_browser(const std::string& url,
                       const std::function<Status(const std::string&)>& opener) {
    if (!url.starts_with("https://") && !url.starts_with("http://"))
        return fail(ErrorKind::Validation, "Only web addresses can be opened in the browser.");
    if (opener) return opener(url);
    return spawn_detached({"xdg-open", url});
}

Result<int> run_and_wait(const std::vector<std::string>& argv) {
    auto pid = start(argv);
    if (!pid) return fail(io_error(pid.error()));
    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0) {
        // A signal that interrupts the wait is no failure; the child is still running and the wait
        // is repeated.
        if (errno != EINTR) return fail(io_error(errno));
    }
    // Death by a signal is reported the way shells do it: signal 9 gives 128 + 9 = 137, so it
    // cannot pass for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string os_release_name(std::string_view os_release) {
    std::istringstream lines{std::string(os_release)};
    std::string line, pretty, name, version;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos || line.starts_with('#')) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = unquote(std::string_view(line).substr(eq + 1));
        if (key == "PRETTY_NAME") pretty = value;
        if (key == "NAME") name = value;
        if (key == "VERSION") version = value;
    }
    // PRETTY_NAME wins. A text with NAME but no VERSION gives the name alone, and one with neither
    // gives an empty string, which format_os_version handles.
    if (!pretty.empty()) return pretty;
    if (!name.empty() && !version.empty()) return name + " " + version;
    return name;
}

std::string format_os_version(std::string_view distribution, std::string_view kernel_release) {
    if (distribution.empty() && kernel_release.empty()) return "unknown";
    if (kernel_release.empty()) return std::string(distribution);
    // An empty distribution with kernel "6.1.0" gives "Linux (kernel 6.1.0)".
    return fmt::format("{} (kernel {})", distribution.empty() ? "Linux" : distribution,
                       kernel_release);
}

std::string os_version_text(std::string_view os_kind) {
    if (os_kind != "linux") return "unknown";
    std::string release = read_text("/etc/os-release");
    if (release.empty()) release = read_text("/usr/lib/os-release");
    struct utsname uts {};
    const std::string kernel = ::uname(&uts) == 0 ? uts.release : "";
    return format_os_version(os_release_name(release), kernel);
}

}  // namespace korvane::os
