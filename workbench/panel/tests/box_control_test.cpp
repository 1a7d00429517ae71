// BoxControl against the simulated box on a real pseudo-terminal: the panel
// loaded at start, readings applied and announced to the model's listeners,
// keys and clocks sent, nothing on the line while the experiment is stopped,
// and a failed reading that leaves the last one in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "simulator/simulator.h"
#include "testing/pty_peer.h"
#include "workbench/panel/box_control.h"
#include "workbench/panel/mode_file.h"

namespace quillon::panel {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct BoxControlTest : ::testing::Test {
    quillon::testing::TempDir dir;
    link::Link link{platform::PortDirectory(dir.path())};
    PanelModel model;
    bool running = false;
    BoxControl control{link, model, running};
    std::vector<PanelChange> changes;
    ChangeListeners::Subscription watch = model.Subscribe([this](PanelChange c) { changes.push_back(c); });

    long Told(PanelChange c) const { return std::count(changes.begin(), changes.end(), c); }
};

// Experiment 1's mode on the box running the full adder: the keys go out
// through the control, the polls bring the sum and carry LEDs back.
TEST_F(BoxControlTest, FullAdderFollowsTheKeysThroughThePolls) {
    ::setenv("QUILLON_NO_SYSFS", "1", 1);
    sim::Options o;
    o.portsDir = dir.path();
    o.design = "full-adder";
    sim::Simulator box(o);
    ASSERT_TRUE(box.Start());
    link.OpenLink(static_cast<std::uint16_t>(link.FindInstrumentPort()));
    link.Identify(1, 0);
    ASSERT_FALSE(link.LinkFailed());
    link.SetInstrumentReady(true);

    ModeRead read = ReadModeFile(std::filesystem::path(QUILLON_PANEL_MODE_DIR) / "M1.MOD");
    ASSERT_TRUE(read.mode) << read.error;
    LoadMode(model, *read.mode);
    model.RebuildKeyOwners();

    EXPECT_FALSE(control.Poll()) << "stopped";
    control.Start();
    EXPECT_TRUE(running);
    EXPECT_EQ(changes, std::vector<PanelChange>{PanelChange::Redraw});
    EXPECT_TRUE(box.Box().panelLoaded);

    control.SetClocks(3, 5);
    EXPECT_EQ(model.Clock0Index, 3);
    EXPECT_EQ(model.Clock1Index, 5);
    EXPECT_EQ(box.Box().clocks, (std::array<std::uint8_t, 2>{3, 5}));

    struct Step {
        int key;  // pressed and released: each press toggles its line
        bool sum, carry;
    } steps[] = {{41, true, false}, {42, false, true}, {43, true, true}, {41, false, true}, {42, true, false}};
    for (const Step& s : steps) {
        control.KeyDown(s.key);
        control.KeyUp(s.key);
        const long before = Told(PanelChange::Reading);
        ASSERT_TRUE(control.Poll());
        EXPECT_EQ(Told(PanelChange::Reading), before + 1);
        EXPECT_EQ(model.Element(11).Value, s.sum) << "after key " << s.key;
        EXPECT_EQ(model.Element(12).Value, s.carry) << "after key " << s.key;
    }
    EXPECT_EQ(model.Box.GroupInputs[3], 0x01);  // sum high on IO24, carry low on IO25
    EXPECT_FALSE(link.LinkFailed());
}

TEST_F(BoxControlTest, KeysReachTheBoxOnlyWhileRunning) {
    quillon::testing::PtyPeer peer(dir.path());
    link.OpenLink(static_cast<std::uint16_t>(peer.number()));
    ASSERT_FALSE(link.LinkFailed());
    link.SetInstrumentReady(true);
    PanelElement k1 = model.DialogRecord(42);
    k1.Kind = KeyRising;
    k1.Pins[0] = 7;  // IO6
    ASSERT_TRUE(model.ApplyElementDialog(42, k1).empty());

    // Stopped: the states change, the line stays quiet, nobody is told of a reading.
    EXPECT_FALSE(control.Poll());
    control.KeyDown(42);
    EXPECT_EQ(model.KeyStates[1], 1);
    EXPECT_TRUE(peer.Drain(100).empty());
    EXPECT_EQ(Told(PanelChange::Reading), 0);

    // Running: a press and a release each send the whole set of states.
    running = true;
    std::vector<Bytes> frames;
    std::thread far([&] {
        for (int n = 0; n < 2; ++n) {
            frames.push_back(peer.ReadFrame());
            peer.Reply(2, {19});
        }
    });
    control.KeyUp(42);
    control.KeyDown(42);
    far.join();
    ASSERT_EQ(frames.size(), 2u);
    for (const Bytes& f : frames) ASSERT_EQ(Bytes(f.begin(), f.begin() + 4), (Bytes{24, 1, 19, 6}));
    EXPECT_EQ(Bytes(frames[0].begin() + 4, frames[0].begin() + 6), (Bytes{0, 0}));
    EXPECT_EQ(Bytes(frames[1].begin() + 4, frames[1].begin() + 6), (Bytes{0, 1}));
}

TEST_F(BoxControlTest, AReadingThatFailsKeepsTheLastOneAndTellsNobody) {
    quillon::testing::PtyPeer peer(dir.path());
    link.OpenLink(static_cast<std::uint16_t>(peer.number()));
    ASSERT_FALSE(link.LinkFailed());
    link.SetInstrumentReady(true);
    running = true;
    model.Box.GroupInputs = {0x5A, 1, 2, 3, 4, 5};
    const BoxState last = model.Box;

    peer.Unplug();
    EXPECT_FALSE(control.Poll());
    EXPECT_TRUE(link.LinkFailed());
    EXPECT_EQ(model.Box.GroupInputs, last.GroupInputs);
    EXPECT_EQ(Told(PanelChange::Reading), 0);
    EXPECT_FALSE(control.Poll()) << "the failure is sticky";
}

TEST(PanelChanges, ListenersBelongToOneModelAndLeaveWithTheirSubscription) {
    auto model = std::make_unique<PanelModel>();
    int told = 0;
    ChangeListeners::Subscription first = model->Subscribe([&](PanelChange) { ++told; });
    {
        ChangeListeners::Subscription second = model->Subscribe([&](PanelChange) { told += 10; });
        model->ApplyBoxState(BoxState{});
        EXPECT_EQ(told, 11);
    }
    model->Notify(PanelChange::Board);
    EXPECT_EQ(told, 12) << "the second listener left with its subscription";

    // A copy is a new object: its changes reach nobody who watched the original.
    PanelModel copy = *model;
    copy.Notify(PanelChange::Redraw);
    EXPECT_EQ(told, 12);

    // A subscription may outlive its model.
    model.reset();
    first = ChangeListeners::Subscription();
}

}  // namespace
}  // namespace quillon::panel
