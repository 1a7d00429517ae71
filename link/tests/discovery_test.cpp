// Finding the instrument's port among the serial devices.
#include <gtest/gtest.h>

#include <cstdlib>

#include "link/link.h"
#include "testing/pty_peer.h"

using quillon::link::FindInstrumentPortIn;
using quillon::link::PortChooser;

namespace {

// Stands for the port choice dialog: records what it was shown, answers a row.
class RowChooser : public PortChooser {
public:
    // Stands in for the port dialog: it answers the same row whatever the list holds, so each case
    // picks the outcome by choosing the row.
    explicit RowChooser(int row) : row_(row) {}
    // Keeps the list it was shown and counts its calls, so a test can check both whether the
    // search asked and what it offered.
    int ChooseRow(const std::vector<std::string>& names) override {
        shown = names;
        ++calls;
        return row_;
    }
    std::vector<std::string> shown;
    int calls = 0;

private:
    int row_;
};

TEST(PortDiscovery, NamesDecideThePort) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        int lastPort;
        int expected;
        bool asks;
    };
    // The two digit cases differ only in the gap before "(COM3)": the wider gap loses the number,
    // the narrower one keeps it. The last case shows that a preferred name with no port number
    // still hides the fallback, so no port is found.
    const Case cases[] = {
        {"nothing present", {}, -1, -1, false},
        {"no description matches", {"Communications Port (COM1)"}, -1, -1, false},
        {"single fallback", {"USB Serial Device (COM3)"}, -1, 3, false},
        {"Chinese fallback", {"USB 串行设备 (COM8)"}, -1, 8, false},
        {"preferred beats fallback",
         {"USB Serial Device (COM3)", "STMicroelectronics Virtual COM Port (COM12)"},
         -1,
         12,
         false},
        {"maker's preferred name", {"Tarn Virtual COM Port (COM21)", "USB Serial Device (COM4)"}, -1, 21, false},
        {"two preferred, last port among them",
         {"Tarn Virtual COM Port (COM5)", "Tarn Virtual COM Port (COM7)"},
         7,
         7,
         false},
        {"two preferred, no last port", {"Tarn Virtual COM Port (COM5)", "Tarn Virtual COM Port (COM7)"}, -1, 7, true},
        {"two preferred, last port elsewhere",
         {"Tarn Virtual COM Port (COM5)", "Tarn Virtual COM Port (COM7)"},
         9,
         7,
         true},
        {"digit too far away", {"USB Serial Device            (COM3)"}, -1, -1, false},
        {"digit just within reach", {"USB Serial Device      (COM3)"}, -1, 3, false},
        {"dropped preferred still hides the fallback",
         {"Tarn Virtual COM Port", "USB Serial Device (COM3)"},
         -1,
         -1,
         false},
    };
    // A fresh chooser per case always answers row 1. So where `asks` is false the port must come
    // from the names alone, and `calls` must stay 0. Where it is true, row 1 is COM7.
    for (const Case& c : cases) {
        RowChooser chooser(1);
        EXPECT_EQ(FindInstrumentPortIn(c.names, c.lastPort, &chooser), c.expected) << c.what;
        EXPECT_EQ(chooser.calls, c.asks ? 1 : 0) << c.what;
    }
}

// Two fallback names with no last port always reach the chooser. Rows -1 and 2 lie outside the
// two-entry list and give -1, not a port. Row 0 gives COM3, and the names reach the dialog
// unchanged and in order.
TEST(PortDiscovery, ChooserRowOutsideTheListIsNoPort) {
    std::vector<std::string> names{"USB Serial Device (COM3)", "USB Serial Device (COM4)"};
    RowChooser none(-1), beyond(2), first(0);
    EXPECT_EQ(FindInstrumentPortIn(names, -1, &none), -1);
    EXPECT_EQ(FindInstrumentPortIn(names, -1, &beyond), -1);
    EXPECT_EQ(FindInstrumentPortIn(names, -1, &first), 3);
    EXPECT_EQ(first.shown, names);
}

// 101 fallback ports are offered as only 100 rows. Row 98 is still COM99, but row 99 answers 101:
// the last port found takes the hundredth entry rather than being dropped.
TEST(PortDiscovery, HundredAndOnePortsKeepTheLastFoundInEntryHundred) {
    std::vector<std::string> names;
    for (int n = 1; n <= 101; ++n) names.push_back("USB Serial Device (COM" + std::to_string(n) + ")");
    RowChooser last(99);
    EXPECT_EQ(FindInstrumentPortIn(names, -1, &last), 101);
    ASSERT_EQ(last.shown.size(), 100u);
    EXPECT_EQ(last.shown[98], "USB Serial Device (COM99)");
}

TEST(PortDiscovery, RegisteredPortsAreFoundAndOpened) {
    ::setenv("QUILLON_NO_SYSFS", "1", 1);
    // Two pseudo-terminals in a temporary ports directory stand for a fallback device and a
    // preferred one.
    quillon::testing::TempDir dir;
    quillon::testing::PtyPeer fallback(dir.path(), "USB Serial Device", 3);
    quillon::testing::PtyPeer preferred(dir.path(), "STMicroelectronics Virtual COM Port", 12);
    quillon::link::Link link{quillon::platform::PortDirectory(dir.path())};
    int n = link.FindInstrumentPort();
    EXPECT_EQ(n, 12);
    link.OpenLink(static_cast<std::uint16_t>(n));
    link.EnterBootloader();
    // Only the preferred peer receives the bootloader frame. Its bytes sum to zero mod 256 (4+1+9
    // = 14, and 14+0xF2 = 256), and the fallback peer gets nothing.
    EXPECT_EQ(preferred.ReadFrame(), (std::vector<std::uint8_t>{4, 1, 9, 0xF2}));
    EXPECT_TRUE(fallback.Drain().empty());

    // With the preferred device gone, the same search now settles on the fallback, COM3.
    preferred.Unplug();
    EXPECT_EQ(link.FindInstrumentPort(), 3);
}

}  // namespace
