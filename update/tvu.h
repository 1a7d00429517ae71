#pragma once
// The updater's work, without its window: the parameter string, one file
// step per tick (fetch, check, install, up to three attempts), and the finish
// with its report and the restart of the program that called it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "update/http.h"
#include "update/signature.h"

namespace quillon::update {

inline constexpr std::size_t kTvuMaxFiles = 255;
inline constexpr std::size_t kTvuMaxFailures = 256;
inline constexpr int kTvuAttempts = 3;

// The updater's address when the parameter string names none.
std::string BuiltInUpdaterAddress();

// Numbered texts: 1 "Update", 2 "bytes", 3 "Update Finished", 4 "Update Error",
// 5 a restart that was refused; Chinese when `chinese`.
std::string TvuText(int number, bool chinese);

struct TvuCommand {
    std::string UpdateBase;      // empty: keep the built-in address
    std::string RestartProgram;  // may be empty
    std::string ServerFolder;
    std::vector<std::string> Files;
};

// The parameter string: comma-separated items, each after optional blanks.
// An address comes first unless the first item names a program (".EXE").
TvuCommand ParseTvuParameters(const std::string& params);
// The parameter string of a command line: its arguments joined by blanks;
// without arguments there is none.
std::string TvuParameterString(int argc, const char* const* argv);

// The program to restart, inside `programFolder`, by its installed name;
// nothing when it lies elsewhere or names no program file.
std::optional<std::filesystem::path> RestartPath(const std::string& restart,
                                                 const std::filesystem::path& programFolder);

struct TvuEnvironment {
    std::filesystem::path ProgramFolder;
    bool Chinese = false;
    std::optional<PublicKey> Key = BuiltInUpdateKey();
    std::function<void(int ms)> Wait;
    std::function<bool(const std::vector<std::string>& argv)> Start;
    std::function<void(const std::string&)> Log;
    std::function<void(const std::string&)> Status;
    std::function<void(bool on)> ShowProgress;  // the progress timer follows a running download
};

class TvuSession {
public:
    TvuSession(uHTTP& http, TvuCommand command, TvuEnvironment env);

    // One file attempt; false when every file is done and Finish is due.
    bool Step();
    // The report, the pause and the restart.
    void Finish();

    const std::vector<std::string>& Failures() const { return failures_; }
    const TvuCommand& Command() const { return command_; }
    std::string Text(int number) const { return TvuText(number, env_.Chinese); }

private:
    std::string Attempt(const std::string& name);
    void Log(const std::string& line) {
        if (env_.Log) env_.Log(line);
    }
    void Wait(int ms) {
        if (env_.Wait) env_.Wait(ms);
    }
    void Failed(const std::string& path);

    uHTTP& http_;
    TvuCommand command_;
    TvuEnvironment env_;
    std::size_t index_ = 0;  // the current file, from 1
    int attempts_ = kTvuAttempts;
    std::vector<std::string> failures_;
};

}  // namespace quillon::update
