/*
 * Lists serial ports from two sources and lets simulated instruments claim port numbers.
 * Enumeration reads sysfs tty entries, numbering them from the tty name, then the live COM<n>.port
 * files of the ports directory, live meaning the process in the pid line exists. Register gathers
 * the numbers in use, removes stale files and claims a free number by hard-linking a fully written
 * temporary file to its COM<n>.port name. PortRegistration owns that file and deletes it when
 * destroyed or assigned over.
 */
#include "platform/ports.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quillon::platform {

namespace {

bool ProcessAlive(long pid) {
    if (pid <= 0) return false;
    // Signal 0 only tests for existence; EPERM means the process exists but belongs to another
    // user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::optional<PortDevice> ReadRegistration(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    PortDevice dev;
    long pid = 0;
    std::string line;
    while (std::getline(in, line)) {
        // Keys match as line prefixes and a repeated key keeps its last value; a file without a
        // pid line leaves pid at 0 and counts as stale.
        if (line.rfind("name=", 0) == 0) dev.friendlyName = line.substr(5);
        else if (line.rfind("path=", 0) == 0) dev.devicePath = line.substr(5);
        else if (line.rfind("pid=", 0) == 0) pid = std::strtol(line.c_str() + 4, nullptr, 10);
    }
    if (dev.devicePath.empty() || !ProcessAlive(pid)) return std::nullopt;
    return dev;
}

// "COM12.port" -> 12
int NumberOf(const fs::path& file) {
    std::string name = file.filename().string();
    // Nine characters is the shortest valid name: "COM", one digit, ".port". For "COM12.port" the
    // digits start at 3 and run 10 - 3 - 5 = 2 characters, giving "12".
    if (name.size() < 9 || name.rfind("COM", 0) != 0 || file.extension() != ".port") return -1;
    std::string digits = name.substr(3, name.size() - 3 - 5);
    // At most six digits keeps atoi within int range.
    if (digits.empty() || digits.size() > 6) return -1;
    for (char c : digits)
        if (c < '0' || c > '9') return -1;
    return std::atoi(digits.c_str());
}

std::string ReadLine(const fs::path& file) {
    std::ifstream in(file);
    std::string s;
    std::getline(in, s);
    return s;
}

std::vector<PortDevice> EnumerateRegistered(const fs::path& dir) {
    std::vector<PortDevice> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        int n = NumberOf(entry.path());
        if (n < 0) continue;
        if (auto dev = ReadRegistration(entry.path())) {
            dev->number = n;
            out.push_back(*dev);
        }
    }
    std::sort(out.begin(), out.end(), [](const PortDevice& a, const PortDevice& b) { return a.number < b.number; });
    return out;
}

bool SysfsWanted() { return std::getenv("QUILLON_NO_SYSFS") == nullptr; }

}  // namespace

fs::path DefaultPortsDir() {
    if (const char* d = std::getenv("QUILLON_PORTS_DIR"); d && *d) return d;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) return fs::path(r) / "quillon-ports";
    return fs::path("/tmp") / ("quillon-ports-" + std::to_string(::getuid()));
}

PortDirectory::PortDirectory(fs::path dir) : dir_(dir.empty() ? DefaultPortsDir() : std::move(dir)) {}

std::vector<PortDevice> PortDirectory::Enumerate() const {
    std::vector<PortDevice> out;
    if (SysfsWanted()) out = EnumerateSysfsPorts();
    auto reg = EnumerateRegistered(dir_);
    // Each part is sorted on its own and sysfs devices come first, so a registered COM3 follows
    // COM100.
    out.insert(out.end(), reg.begin(), reg.end());
    return out;
}

std::optional<std::string> PortDirectory::DevicePathFor(int number) const {
    // Enumerates afresh on every call and returns the first device with that number.
    for (const auto& d : Enumerate())
        if (d.number == number) return d.devicePath;
    return std::nullopt;
}

int SysfsPortNumber(const std::string& tty) {
    // Each kind of device has a range of its own, so no two devices ever share
    // a number, and simulated instruments stay outside both.
    struct Range {
        const char* prefix;
        int first, count;
    };
    static constexpr Range kRanges[] = {{"ttyACM", kAcmPortBase, kUsbPortBase - kAcmPortBase},
                                        {"ttyUSB", kUsbPortBase, kSysfsPortEnd - kUsbPortBase}};
    for (const Range& r : kRanges) {
        if (tty.rfind(r.prefix, 0) != 0) continue;
        // Both prefixes are six characters long, so the rest is the index: "ttyUSB12" gives 400 +
        // 12 = 412, while "ttyACM300" is outside its count of 300 and gives -1. The four-digit
        // limit keeps stoi from overflowing.
        std::string rest = tty.substr(6);
        if (rest.empty() || rest.size() > 4 || rest.find_first_not_of("0123456789") != std::string::npos) return -1;
        int k = std::stoi(rest);
        return k < r.count ? r.first + k : -1;
    }
    return -1;
}

std::vector<PortDevice> EnumerateSysfsPorts(const fs::path& sysClassTty) {
    std::vector<PortDevice> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(sysClassTty, ec)) {
        std::string tty = entry.path().filename().string();
        int number = SysfsPortNumber(tty);
        if (number < 0) continue;
        // device -> the USB interface; its parent is the USB device with the descriptors.
        fs::path usbDevice = fs::canonical(entry.path() / "device", ec);
        if (ec) continue;
        usbDevice = usbDevice.parent_path();
        if (tty.rfind("ttyUSB", 0) == 0) usbDevice = usbDevice.parent_path();
        std::string vid = ReadLine(usbDevice / "idVendor");
        std::string pid = ReadLine(usbDevice / "idProduct");
        std::string product = ReadLine(usbDevice / "product");
        std::string description;
        // A fixed text for this vendor and product pair, a generic one for other ttyACM devices,
        // else the USB product string.
        if (vid == "0483" && pid == "5740") description = "STMicroelectronics Virtual COM Port";
        else if (tty.rfind("ttyACM", 0) == 0) description = "USB Serial Device";
        else description = product.empty() ? "USB Serial Port" : product;
        out.push_back({description + " (COM" + std::to_string(number) + ")", number, "/dev/" + tty});
    }
    std::sort(out.begin(), out.end(), [](const PortDevice& a, const PortDevice& b) { return a.number < b.number; });
    return out;
}

PortRegistration::~PortRegistration() { Remove(); }

PortRegistration::PortRegistration(PortRegistration&& other) noexcept
    : file_(std::move(other.file_)), number_(other.number_) {
    // The moved-from object is left empty so its destructor removes nothing.
    other.file_.clear();
    other.number_ = -1;
}

PortRegistration& PortRegistration::operator=(PortRegistration&& other) noexcept {
    if (this != &other) {
        Remove();
        file_ = std::move(other.file_);
        number_ = other.number_;
        other.file_.clear();
        other.number_ = -1;
    }
    return *this;
}

void PortRegistration::Remove() {
    if (!file_.empty()) {
        std::error_code ec;
        // Removal errors are ignored; the registration is dropped either way.
        fs::remove(file_, ec);
        file_.clear();
    }
    number_ = -1;
}

std::optional<PortRegistration> PortRegistration::Register(const fs::path& dir, const std::string& description,
                                                           const std::string& devicePath, int firstNumber, int avoid) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::set<int> taken;
    if (SysfsWanted())
        for (const auto& d : EnumerateSysfsPorts()) taken.insert(d.number);
    // Stale registrations of processes that have gone are cleared away.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        int n = NumberOf(entry.path());
        if (n < 0) continue;
        if (ReadRegistration(entry.path())) taken.insert(n);
        else {
            std::error_code rm;
            // A file being written right now has no pid line yet: leave young files alone.
            auto age = fs::file_time_type::clock::now() - fs::last_write_time(entry.path(), rm);
            // When the file's time cannot be read, the number is treated as taken.
            if (!rm && age > std::chrono::seconds(2)) fs::remove(entry.path(), rm);
            else taken.insert(n);
        }
    }
    // The temporary name joins the pid with the address of a local variable, so concurrent callers
    // write different temporary files.
    std::string tmp =
        (dir / (".reg-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(&taken))))
            .string();
    for (int n = firstNumber; n < firstNumber + 10000; ++n) {
        // The sysfs range 100 to 999 is skipped: with firstNumber 95 the candidates are 95 to 99,
        // then 1000 onward.
        if (n == avoid || taken.count(n) || (n >= kAcmPortBase && n < kSysfsPortEnd)) continue;
        {
            // Rewritten for each candidate because the name line carries the number, and closed at
            // the end of this block so the contents are complete before link.
            std::ofstream out(tmp, std::ios::trunc);
            out << "name=" << description << " (COM" << n << ")\n"
                << "path=" << devicePath << "\n"
                << "pid=" << ::getpid() << "\n";
            if (!out) break;
        }
        fs::path file = dir / ("COM" + std::to_string(n) + ".port");
        // link() claims the number atomically: it fails when another process got there first.
        if (::link(tmp.c_str(), file.c_str()) == 0) {
            ::unlink(tmp.c_str());
            PortRegistration reg;
            reg.file_ = file;
            reg.number_ = n;
            return reg;
        }
        // EEXIST means the number was taken meanwhile and the next one is tried; any other failure
        // gives up.
        if (errno != EEXIST) break;
    }
    ::unlink(tmp.c_str());
    return std::nullopt;
}

}  // namespace quillon::platform
