#include "install/device_access.h"

#include <cstdlib>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include "install/paths.h"
#include "install/udev_rule.h"
#include "platform/files.h"

extern char** environ;

namespace fs = std::filesystem;

namespace quillon::install {

std::string UdevRuleText() { return kUdevRuleText; }

bool UdevRuleInstalled(const UdevPlaces& places) {
    std::error_code ec;
    for (const fs::path& dir : places.ruleDirs)
        if (fs::exists(dir / kUdevRuleName, ec)) return true;
    return false;
}

SessionKind SessionKind::Current() {
    SessionKind s;
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    s.desktop = set("DISPLAY") || set("WAYLAND_DISPLAY");
    s.terminal = ::isatty(0) == 1;
    s.administrator = ::geteuid() == 0;
    return s;
}

std::optional<std::vector<std::string>> ChooseElevation(const SessionKind& session,
                                                        const std::function<bool(const std::string&)>& onPath) {
    if (session.administrator) return std::vector<std::string>{};
    if (session.desktop && onPath("pkexec")) return std::vector<std::string>{"pkexec"};
    if (session.terminal && onPath("sudo")) return std::vector<std::string>{"sudo"};
    return std::nullopt;
}

std::vector<std::string> UdevInstallCommand(const std::vector<std::string>& elevation, const fs::path& ruleFile,
                                            const fs::path& target) {
    std::vector<std::string> argv = elevation;
    argv.insert(argv.end(),
                {"/bin/sh", "-c",
                 "install -D -m 0644 -- \"$1\" \"$2\" && udevadm control --reload-rules && "
                 "udevadm trigger --action=add --subsystem-match=tty",
                 "sh", ruleFile.string(), target.string()});
    return argv;
}

int RunInForeground(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // Same process group and descriptors: sudo asks for the password on this terminal.
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

DeviceAccessResult InstallUdevRule(const UdevPlaces& places, const std::vector<std::string>& elevation,
                                   const CommandRunner& run) {
    DeviceAccessResult result;
    std::string tmpl = (fs::temp_directory_path() / "quillon-udev-XXXXXX").string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        result.detail = "cannot write a temporary file";
        return result;
    }
    ::close(fd);
    std::string text = UdevRuleText();
    fs::path ruleFile = tmpl;
    bool written = platform::WriteFileAtomically(ruleFile, std::vector<std::uint8_t>(text.begin(), text.end()));
    fs::path target = places.installDir / kUdevRuleName;
    int status = written ? run(UdevInstallCommand(elevation, ruleFile, target)) : -1;
    std::error_code ec;
    fs::remove(ruleFile, ec);
    result.ok = written && status == 0;
    result.detail = result.ok ? target.string()
        : !written            ? "cannot write a temporary file"
        : status < 0          ? "the command could not be started"
                              : "the command ended with status " + std::to_string(status);
    return result;
}

namespace {

std::string Unquote(std::string v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

std::string SystemVersionLine(const fs::path& osRelease, const std::string& machine) {
    std::string name = "Linux", version;
    std::ifstream in(osRelease);
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = Unquote(line.substr(eq + 1));
        if (key == "NAME") name = value;
        else if (key == "VERSION_ID") version = value;
    }
    std::string m = machine;
    if (m.empty()) {
        utsname u{};
        if (::uname(&u) == 0) m = u.machine;
    }
    bool wide = m.find("64") != std::string::npos || m == "s390x";
    return version + "  " + name + " " + (wide ? "64 bits" : "32 bits");
}

std::string WindowsVersionName(int major, int minor) {
    struct Row {
        int major, minor;
        const char* name;
    };
    static constexpr Row kNames[] = {{4, 0, "WIN95"},   {4, 10, "WIN98"}, {4, 90, "WIN_ME"},  {3, 51, "WIN NT"},
                                     {5, 0, "WIN2000"}, {5, 1, "WINXP"},  {5, 2, "WIN 2003"}, {6, 0, "VISTA"},
                                     {6, 1, "WIN7"},    {6, 2, "WIN8"},   {6, 3, "WIN10"}};
    for (const Row& r : kNames)
        if (r.major == major && r.minor == minor) return r.name;
    return "UNKNOW";
}

std::optional<std::vector<std::uint8_t>> PatchMdmcpq(const std::vector<std::uint8_t>& bytes) {
    static const std::string header = "[FakeModemCopyFileSection]";
    // Only the low byte of each UTF-16 character is compared.
    const std::size_t span = 2 * header.size();
    for (std::size_t p = 0; p + span <= bytes.size(); ++p) {
        std::size_t k = 0;
        while (k < header.size() && bytes[p + 2 * k] == static_cast<std::uint8_t>(header[k])) ++k;
        if (k < header.size()) continue;
        std::size_t at = p + span + 4;  // past the header's CR LF
        // A file that ends there has no line to comment out; one already
        // commented out stays as it is, so the repair may run twice.
        if (at > bytes.size() || (at + 1 < bytes.size() && bytes[at] == ';' && bytes[at + 1] == 0)) return std::nullopt;
        std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        out.push_back(';');
        out.push_back(0);
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
        return out;
    }
    return std::nullopt;
}

std::vector<std::string> RepairSystemFiles(const SystemFiles& files) {
    constexpr std::uintmax_t kLimit = 0x100000;
    std::vector<std::string> boxes;
    std::error_code ec;
    bool patched = false;
    // A larger file would be cut short by the repair, so it is left alone.
    if (!files.mdmcpq.empty() && fs::is_regular_file(files.mdmcpq, ec) && fs::file_size(files.mdmcpq, ec) <= kLimit) {
        std::ifstream in(files.mdmcpq, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        if (in.good() || in.eof()) {
            if (auto out = PatchMdmcpq(bytes)) patched = platform::WriteFileAtomically(files.mdmcpq, *out);
        }
    }
    if (!patched) {
        boxes.push_back("mdmcpq.inf not updated");
        return boxes;
    }
    boxes.push_back("mdmcpq.inf updated");
    // The serial driver image is the system maker's file and is not shipped:
    // a missing one is reported, never replaced.
    if (!files.usbser.empty() && !fs::exists(files.usbser, ec)) boxes.push_back("usbser.sys not found");
    return boxes;
}

bool StartEntryFile(const fs::path& installerFolder, const std::string& file, const Launcher& launch) {
    auto path = FindInsideFolder(installerFolder, file);
    std::error_code ec;
    if (!path || !fs::is_regular_file(*path, ec)) return false;
    fs::path full = fs::absolute(*path, ec);
    if (::access(full.c_str(), X_OK) == 0) return launch({full.string()});
    return launch({"xdg-open", full.string()});
}

bool OpenAddress(const std::string& address, const Launcher& launch) {
    if (address.empty()) return false;
    std::string url = address.find("://") == std::string::npos ? "https://" + address : address;
    return launch({"xdg-open", url});
}

}  // namespace quillon::install
