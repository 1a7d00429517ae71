#pragma once
// The USB driver job on Linux: the instrument's serial port needs no driver,
// only a udev rule that lets the user at the computer open it. Also the
// system information the driver dialog shows and the repair of a Windows
// modem INF, which is kept as a plain function of the file's bytes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillon::install {

inline constexpr const char* kUdevRuleName = "70-quillon.rules";
std::string UdevRuleText();

struct UdevPlaces {
    std::filesystem::path installDir = "/etc/udev/rules.d";
    // Where udev reads rules from; a rule in any of them counts as installed.
    std::vector<std::filesystem::path> ruleDirs = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                                                   "/lib/udev/rules.d", "/usr/local/lib/udev/rules.d"};
};

bool UdevRuleInstalled(const UdevPlaces& places);

// How a command runs with administrator rights: pkexec in a desktop session,
// else sudo from a terminal; nothing when neither can ask the user.
struct SessionKind {
    bool desktop = false;        // a display to show pkexec's question on
    bool terminal = false;       // standard input is a terminal sudo can ask on
    bool administrator = false;  // already running with the rights
    static SessionKind Current();
};
std::optional<std::vector<std::string>> ChooseElevation(const SessionKind& session,
                                                        const std::function<bool(const std::string&)>& onPath);

// The one privileged command: copies the rule file into place, then makes
// udev reload its rules and replay the tty devices, so a plugged-in
// instrument gets its rights at once. The script is fixed; the two paths are
// its arguments.
std::vector<std::string> UdevInstallCommand(const std::vector<std::string>& elevation,
                                            const std::filesystem::path& ruleFile, const std::filesystem::path& target);

// Runs a command (waiting for it, the terminal and display left to it) and
// returns its exit status, -1 when it could not be started.
using CommandRunner = std::function<int(const std::vector<std::string>&)>;
int RunInForeground(const std::vector<std::string>& argv);

struct DeviceAccessResult {
    bool ok = false;
    std::string detail;  // the rule's path, or why it failed
};

// Writes the rule to a temporary file and runs the privileged command.
DeviceAccessResult InstallUdevRule(const UdevPlaces& places, const std::vector<std::string>& elevation,
                                   const CommandRunner& run);

// "12  Debian GNU/Linux 64 bits": the version and name from os-release, and
// the width of the system.
std::string SystemVersionLine(const std::filesystem::path& osRelease = "/etc/os-release",
                              const std::string& machine = {});

// "6.1  WIN7 64 bits" for a Windows version.
std::string WindowsVersionName(int major, int minor);

// Comments out the line after "[FakeModemCopyFileSection]" in a UTF-16 mdmcpq.inf.
// Nothing when the header is missing (the file stays as it was).
std::optional<std::vector<std::uint8_t>> PatchMdmcpq(const std::vector<std::uint8_t>& bytes);

// The repair of the system files: the information boxes it shows, in order.
// On a system without these files the paths are empty and the answer is
// "mdmcpq.inf not updated".
struct SystemFiles {
    std::filesystem::path mdmcpq;  // c:\windows\inf\mdmcpq.inf
    std::filesystem::path usbser;  // c:\Windows\System32\drivers\usbser.sys
};
std::vector<std::string> RepairSystemFiles(const SystemFiles& files);

// Kind 3: the file (inside the installer folder) is run when it is a program
// and otherwise opened with the desktop's opener. False when it is missing,
// outside the folder, or cannot be started.
using Launcher = std::function<bool(const std::vector<std::string>&)>;
bool StartEntryFile(const std::filesystem::path& installerFolder, const std::string& file, const Launcher& launch);
// Opens a web address with the desktop's opener.
bool OpenAddress(const std::string& address, const Launcher& launch);

}  // namespace quillon::install
