#pragma once
// Starting other programs: always an argument vector, never a shell string.
#include <optional>
#include <string>
#include <vector>

namespace quillon::platform {

struct ProcessResult {
    bool started = false;   // the program could be started at all
    bool timedOut = false;  // killed at the time limit
    int exitCode = -1;      // when it ended by itself
    std::string output;     // standard output and error, when captured
};

// Runs argv[0] (searched on PATH when it has no slash) with its output hidden
// (captured when `capture`), waits at most timeoutMs (-1: no limit).
ProcessResult RunProcess(const std::vector<std::string>& argv, int timeoutMs, bool capture = true,
                         const std::string& workingDir = {});

// Starts a program and does not wait for it. False when it cannot be started.
bool StartDetached(const std::vector<std::string>& argv);

// The full path of a program found on PATH, or nothing.
std::optional<std::string> FindOnPath(const std::string& program);

// This process's command line as one text, its program first (quoted when it
// holds a blank), the way the system hands a program its command line.
std::string OwnCommandLine();

}  // namespace quillon::platform
