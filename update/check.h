#pragma once
// The update check of a program: ask the update server (or its mirrors) for
// the update list, say whether the program is current, and on the user's
// consent start the updater and end the program so its files can be replaced.
// The workbench and the debug driver differ only in the options below.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "update/http.h"

namespace quillon::update {

inline constexpr const char* kMirrorListName = "WEB.TXT";
inline constexpr std::size_t kMirrorListLines = 100;
inline constexpr std::size_t kMirrorLineLength = 255;

// The update address this build asks first.
std::string BuiltInUpdateAddress();
// The host of an update address ("host/app/" or "https://host/app/").
std::string HostOf(const std::string& address);

struct UpdateCheckOptions {
    std::string DefaultBase = BuiltInUpdateAddress();
    std::filesystem::path Folder;  // holds WEB.TXT and the updater
    std::string OwnName = "QUILLON.EXE";
    std::uint32_t OwnVersion = 0x120;
    std::string ServerFolder = "EMU";
    std::string Caption = "QUILLON";
    // The three answers; the connection error is followed by the host and kConnectTail.
    std::string ConnectHead = "连接 ";
    std::string ConnectTail = " 错误";
    std::string NoUpdate = "没有更新";
    std::string NeedUpdate = "有更新, 立即退出进行更新吗?";
    std::string StartFailed = "更新程序无法启动: ";
};

// What the check needs from its program.
struct UpdateCheckHost {
    // Starts the updater (argument vector); false when it could not be started.
    std::function<bool(const std::vector<std::string>& argv)> StartProgram;
    std::function<void(int ms)> Wait;
    // Ends the program in its orderly way (the workbench saves its desktop).
    std::function<void()> CloseProgram;
};

enum class CheckOutcome { ConnectFailed, NoUpdate, Declined, UpdaterStarted, StartFailed };

CheckOutcome CheckForUpdate(uHTTP& http, const UpdateCheckOptions& options, platform::MessageBoxes& boxes,
                            const UpdateCheckHost& host);

// Writes the mirror list from a server's copy: lines cut at CR and LF, leading
// blanks skipped, at most 100 lines of at most 255 characters, each ended by
// CR LF. Nothing is written when the body holds no line. True when written.
bool SaveMirrorList(const std::string& body, const std::filesystem::path& file);

// The updater's parameter string: address, the program to restart, the
// server folder, then every entry that needs an update.
std::string UpdaterParameters(const uHTTP& http, const UpdateCheckOptions& options);

}  // namespace quillon::update
