/*
 * Starts other programs with posix_spawn from an argument vector after resolving the program on
 * PATH. RunProcess feeds standard input from /dev/null, sends output and error into one pipe or to
 * /dev/null, reads the pipe until it closes or the limit passes, then reaps the child, killing its
 * whole process group once the limit is over. StartDetached launches into a new session and
 * returns without waiting. OwnCommandLine rebuilds this process's command line from /proc.
 */
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock.h"

extern char** environ;

namespace quillon::platform {

std::optional<std::string> FindOnPath(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0 ? std::optional(program) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // Running to start == size lets a trailing colon yield a final empty entry; empty entries mean
    // the current directory, so "a::b" searches a, . and b.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string dir = p.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + program;
        // Directories are excluded because access grants X_OK on searchable folders.
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

namespace {

std::vector<char*> Argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    // The pointers point into the caller's strings, which must outlive the spawn.
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, int timeoutMs, bool capture,
                         const std::string& workingDir) {
    ProcessResult result;
    if (argv.empty()) return result;
    auto exe = FindOnPath(argv[0]);
    if (!exe) return result;

    int pipefd[2] = {-1, -1};
    // O_CLOEXEC keeps the pipe's original descriptors out of the child; only the dup2 copies on 1
    // and 2 survive there.
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (capture) {
        posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so a time-out takes its children down with it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's pid the group id, which kill(-pid) below addresses.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    auto args = Argv(argv);
    int rc = ::posix_spawn(&pid, exe->c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(pipefd[1]);
    // The parent's write end is closed above so that read sees end of file once the child and
    // anything it started have closed theirs.
    if (rc != 0) {
        ::close(pipefd[0]);
        return result;
    }
    result.started = true;

    // One deadline covers reading and waiting together; with no limit it is never consulted.
    Deadline deadline(timeoutMs < 0 ? 0 : timeoutMs);
    bool pipeOpen = true;
    char buf[4096];
    while (pipeOpen) {
        pollfd p{pipefd[0], POLLIN, 0};
        int wait = timeoutMs < 0 ? -1 : deadline.RemainingMs();
        if (timeoutMs >= 0 && wait == 0) break;
        int r = ::poll(&p, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        ssize_t n = ::read(pipefd[0], buf, sizeof buf);
        if (n > 0) result.output.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) pipeOpen = false;
    }
    ::close(pipefd[0]);

    int status = 0;
    for (;;) {
        pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) break;
        if (timeoutMs >= 0 && deadline.Expired()) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.timedOut = true;
            return result;
        }
        // Polled every 5 ms so the deadline is still checked while the child runs.
        SleepMs(5);
    }
    // A child ended by a signal keeps exitCode at -1.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

bool StartDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    auto exe = FindOnPath(argv[0]);
    if (!exe) return false;
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    auto args = Argv(argv);
    // No file actions: the detached program inherits this process's standard descriptors.
    int rc = ::posix_spawn(&pid, exe->c_str(), nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0;
}

std::string OwnCommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string line;
    for (std::size_t at = 0; at < raw.size();) {
        auto end = raw.find('\0', at);
        if (end == std::string::npos) end = raw.size();
        std::string arg = raw.substr(at, end - at);
        if (!line.empty()) line += ' ';
        // Arguments are separated by NUL bytes, so "a b\0-x\0" becomes "\"a b\" -x".
        line += arg.find(' ') != std::string::npos ? "\"" + arg + "\"" : arg;
        at = end + 1;
    }
    return line;
}

}  // namespace quillon::platform
