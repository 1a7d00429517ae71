#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/serial.h"
#include "testing/pty_peer.h"

using namespace std::chrono;
using quillon::platform::SerialPort;

TEST(SerialPort, ReadsExactlyWhatWasAskedOrFailsAtTheLimit) {
    ::setenv("QUILLON_NO_SYSFS", "1", 1);
    quillon::testing::TempDir dir;
    quillon::testing::PtyPeer peer(dir.path());
    SerialPort port;
    ASSERT_TRUE(port.Open(peer.devicePath()));

    const std::uint8_t out[] = {1, 2, 3};
    EXPECT_EQ(port.Write(out, 3, 1000), 3);
    EXPECT_EQ(peer.Read(3), (std::vector<std::uint8_t>{1, 2, 3}));

    peer.Write({9, 8});
    std::uint8_t in[4] = {};
    auto start = steady_clock::now();
    EXPECT_EQ(port.Read(in, 4, 300), -1);  // two bytes are not four
    auto waited = steady_clock::now() - start;
    EXPECT_GE(waited, milliseconds(300));
    EXPECT_LT(waited, milliseconds(1000));

    peer.Write({7, 6, 5, 4});
    EXPECT_EQ(port.Read(in, 4, 300), 4);
    EXPECT_EQ(in[3], 4);
}

TEST(SerialPort, AVanishedDeviceFailsAtOnce) {
    ::setenv("QUILLON_NO_SYSFS", "1", 1);
    quillon::testing::TempDir dir;
    quillon::testing::PtyPeer peer(dir.path());
    SerialPort port;
    ASSERT_TRUE(port.Open(peer.devicePath()));
    peer.Unplug();
    std::uint8_t b;
    auto start = steady_clock::now();
    EXPECT_EQ(port.Read(&b, 1, 5000), -1);
    EXPECT_LT(steady_clock::now() - start, milliseconds(1000));
}

TEST(SerialPort, RefusesWhatIsNotATerminal) {
    SerialPort port;
    EXPECT_FALSE(port.Open("/dev/null"));
    EXPECT_FALSE(port.Open("/nonexistent/tty"));
    std::uint8_t b = 0;
    EXPECT_EQ(port.Write(&b, 1, 10), -1);
}
