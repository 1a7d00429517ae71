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
    fs::create_directories(sys.path() / "class" / "ttyS0");

    auto list = quillon::platform::EnumerateSysfsPorts(sys.path() / "class");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].friendlyName, "STMicroelectronics Virtual COM Port (COM20)");
    EXPECT_EQ(list[0].devicePath, "/dev/ttyACM0");
    EXPECT_EQ(list[1].friendlyName, "USB Serial Device (COM22)");
    EXPECT_EQ(list[2].friendlyName, "FT232R USB UART (COM41)");
}
