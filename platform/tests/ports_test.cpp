#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "platform/ports.h"
#include "testing/pty_peer.h"

namespace fs = std::filesystem;
using quillon::platform::PortDirectory;
using quillon::platform::PortRegistration;

TEST(PortRegistry, NumbersAreUniqueAndRegistrationsGoAway) {
    ::setenv("QUILLON_NO_SYSFS", "1", 1);
    quillon::testing::TempDir dir;
    std::vector<PortRegistration> regs;
    for (int i = 0; i < 5; ++i)
        regs.push_back(*PortRegistration::Register(dir.path(), "USB Serial Device", "/dev/pts/" + std::to_string(i)));
    std::set<int> numbers;
    for (const auto& r : regs) numbers.insert(r.number());
    EXPECT_EQ(numbers, (std::set<int>{3, 4, 5, 6, 7}));

    PortDirectory ports(dir.path());
    auto list = ports.Enumerate();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].friendlyName, "USB Serial Device (COM3)");
    EXPECT_EQ(ports.DevicePathFor(5), "/dev/pts/2");

    regs.erase(regs.begin() + 1);  // COM4 goes away
    EXPECT_FALSE(ports.DevicePathFor(4).has_value());
    auto again = PortRegistration::Register(dir.path(), "USB Serial Device", "/dev/pts/9", 3, 4);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->number(), 8) << "the avoided number is skipped";
}

TEST(PortRegistry, RegistrationsOfEndedProcessesAreIgnored) {
    ::setenv("QUILLON_NO_SYSFS", "1", 1);
    quillon::testing::TempDir dir;
    {
        std::ofstream f(dir.path() / "COM3.port");
        f << "name=USB Serial Device (COM3)\npath=/dev/pts/77\npid=999999999\n";
    }
    {
        std::ofstream f(dir.path() / "notes.txt");
        f << "not a port\n";
    }
    EXPECT_TRUE(PortDirectory(dir.path()).Enumerate().empty());
}

TEST(PortRegistry, SysfsDevicesAreNamedAndNumbered) {
    quillon::testing::TempDir sys;
    auto makeDevice = [&](const std::string& tty, const std::string& vid, const std::string& pid,
                          const std::string& product, bool usbSerial) {
        fs::path usb = sys.path() / "devices" / ("usb-" + tty);
        fs::path iface = usb / "1-1:1.0";
        fs::path dev = usbSerial ? iface / tty : iface;
        fs::create_directories(dev);
        std::ofstream(usb / "idVendor") << vid << "\n";
        std::ofstream(usb / "idProduct") << pid << "\n";
        std::ofstream(usb / "product") << product << "\n";
        fs::create_directories(sys.path() / "class" / tty);
        fs::create_directory_symlink(dev, sys.path() / "class" / tty / "device");
    };
    makeDevice("ttyACM0", "0483", "5740", "STM32 Virtual ComPort", false);
    makeDevice("ttyACM2", "1234", "0001", "Gadget", false);
    makeDevice("ttyUSB1", "0403", "6001", "FT232R USB UART", true);
    // Numbers that once met: ttyACM20 and ttyUSB0 were both COM40.
    makeDevice("ttyACM20", "1234", "0002", "Gadget", false);
    makeDevice("ttyUSB0", "0403", "6001", "FT232R USB UART", true);
    fs::create_directories(sys.path() / "class" / "ttyS0");

    auto list = quillon::platform::EnumerateSysfsPorts(sys.path() / "class");
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].friendlyName, "STMicroelectronics Virtual COM Port (COM100)");
    EXPECT_EQ(list[0].devicePath, "/dev/ttyACM0");
    EXPECT_EQ(list[1].friendlyName, "USB Serial Device (COM102)");
    EXPECT_EQ(list[2].friendlyName, "USB Serial Device (COM120)");
    EXPECT_EQ(list[2].devicePath, "/dev/ttyACM20");
    EXPECT_EQ(list[3].friendlyName, "FT232R USB UART (COM400)");
    EXPECT_EQ(list[3].devicePath, "/dev/ttyUSB0");
    EXPECT_EQ(list[4].friendlyName, "FT232R USB UART (COM401)");
}

// Every tty name gets a number of its own, and a simulated instrument never
// takes one of them.
TEST(PortRegistry, SysfsNumbersNeverCollide) {
    using quillon::platform::SysfsPortNumber;
    std::set<int> seen;
    for (const char* prefix : {"ttyACM", "ttyUSB"}) {
        for (int k = 0; k < 600; ++k) {
            int n = SysfsPortNumber(prefix + std::to_string(k));
            if (n < 0) continue;
            EXPECT_TRUE(seen.insert(n).second) << prefix << k << " -> COM" << n;
            EXPECT_GE(n, quillon::platform::kAcmPortBase);
            EXPECT_LT(n, quillon::platform::kSysfsPortEnd);
        }
    }
    EXPECT_EQ(seen.size(), 900u);  // 300 ACM and 600 USB numbers
    for (const char* other : {"ttyS0", "ttyACM", "ttyACMx", "ttyUSB-1", "ttyACM300", "ttyUSB99999999"})
        EXPECT_EQ(SysfsPortNumber(other), -1) << other;

    ::setenv("QUILLON_NO_SYSFS", "1", 1);
    quillon::testing::TempDir dir;
    auto a = PortRegistration::Register(dir.path(), "USB Serial Device", "/dev/pts/1", 99);
    auto b = PortRegistration::Register(dir.path(), "USB Serial Device", "/dev/pts/2", 99);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->number(), 99);
    EXPECT_EQ(b->number(), 1000) << "the sysfs range is skipped";
}
