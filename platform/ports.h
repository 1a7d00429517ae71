#pragma once
// Serial devices as the instrument link sees them: a friendly name of the
// form "<description> (COMn)", the port number n and the device path.
//
// Two sources: USB serial devices found in sysfs, and simulated instruments
// that register themselves as files in a ports directory. A registration is
// a file "COM<n>.port" holding three lines, "name=…", "path=…", "pid=…";
// a registration whose process has gone is stale and ignored.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillon::platform {

struct PortDevice {
    std::string friendlyName;  // UTF-8
    int number = 0;
    std::string devicePath;
};

// $QUILLON_PORTS_DIR, else $XDG_RUNTIME_DIR/quillon-ports, else /tmp/quillon-ports-<uid>.
std::filesystem::path DefaultPortsDir();

class PortDirectory {
public:
    // An empty path means DefaultPortsDir(). sysfs devices are included
    // unless $QUILLON_NO_SYSFS is set (tests use it to see only their own ports).
    explicit PortDirectory(std::filesystem::path dir = {});

    std::vector<PortDevice> Enumerate() const;
    std::optional<std::string> DevicePathFor(int number) const;
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

// USB serial devices in sysfs. ttyACMk is COM(100+k) (k < 300), ttyUSBk is
// COM(400+k) (k < 600): the number stays the same while the device stays
// present, and numbers 100 … 999 belong to sysfs devices alone (simulated
// instruments register below or above them).
constexpr int kAcmPortBase = 100;
constexpr int kUsbPortBase = 400;
constexpr int kSysfsPortEnd = 1000;
std::vector<PortDevice> EnumerateSysfsPorts(const std::filesystem::path& sysClassTty = "/sys/class/tty");
// The port number of a sysfs tty name ("ttyACM3" -> 103); -1 for other names.
int SysfsPortNumber(const std::string& tty);

// A simulated instrument's entry in the ports directory, removed on destruction.
class PortRegistration {
public:
    PortRegistration() = default;
    ~PortRegistration();
    PortRegistration(PortRegistration&& other) noexcept;
    PortRegistration& operator=(PortRegistration&& other) noexcept;
    PortRegistration(const PortRegistration&) = delete;
    PortRegistration& operator=(const PortRegistration&) = delete;

    // Claims the lowest free number >= firstNumber, skipping `avoid` (-1: none),
    // the numbers of present devices and the sysfs range; the friendly name becomes
    // "<description> (COM<n>)". Nothing on failure.
    static std::optional<PortRegistration> Register(const std::filesystem::path& dir, const std::string& description,
                                                    const std::string& devicePath, int firstNumber = 3, int avoid = -1);
    int number() const { return number_; }
    void Remove();

private:
    std::filesystem::path file_;
    int number_ = -1;
};

}  // namespace quillon::platform
