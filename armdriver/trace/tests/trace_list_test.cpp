// The record list's navigation and timer ticks, and the trace unit's life
// cycle as the session drives it.
#include <gtest/gtest.h>

#include <mutex>

#include "armdriver/trace/trace_list.h"
#include "armdriver/trace/trace_unit.h"

using namespace quillon::arm;
using namespace quillon::arm::trace;

namespace {

// Fixture that stores count records numbered from 0. Every tenth record from 3 (3, 13, 23, ...) is
// an exception entry and the rest are ITM output, which the filter test relies on.
struct Store {
    std::mutex lock;
    SwvTrace swv{lock};
    MaskSettings mask;
    TraceList list{swv, mask};

    explicit Store(std::uint32_t count) {
        for (std::uint32_t n = 0; n < count; ++n) {
            TraceRecord r;
            r.type = n % 10 == 3 ? kExceptionEnter : kItmOutput;
            r.flags = kNumberValid;
            r.number = n;
            swv.TraceStore(r);
        }
    }
};

}  // namespace

// With 250 records more than 99 are unread, so the list starts at 250 - 100 = 150, gives rows 1 to
// 100, and selects the last row since no target is set.
TEST(TraceList, LiveTicksShowTheNewestHundred) {
    Store s(250);
    auto u = s.list.Tick(true);
    ASSERT_EQ(u.rows.size(), 100u);
    EXPECT_EQ(u.rows.front().number, 150u);
    EXPECT_EQ(u.rows.back().number, 249u);
    EXPECT_EQ(u.rows.back().row, 100);
    EXPECT_EQ(u.selectRow, 100);
    EXPECT_EQ(u.counter, "C:249");
    // Nothing new: no rows, no selection.
    u = s.list.Tick(true);
    // nextRecord already equals the count, so nothing is fetched and the selection drops to 0.
    EXPECT_TRUE(u.rows.empty());
    EXPECT_EQ(u.selectRow, 0);
    // Paused while running: the list waits for a navigation.
    s.list.Pause();
    u = s.list.Tick(true);
    EXPECT_TRUE(u.listSkipped);
    EXPECT_EQ(Store(0).list.Tick(true).counter, "C:0");
}

// The first tick after the target stops is still live, so it loads records 2400 to 2499 before
// pausing.
TEST(TraceList, BottomPageAfterTheTargetStops) {
    Store s(2500);
    auto u = s.list.Tick(false);  // shows the last records once and pauses
    EXPECT_TRUE(s.list.Paused());
    EXPECT_EQ(u.rows.size(), 100u);
    EXPECT_TRUE(s.list.Tick(false).listSkipped);

    // Bottom picks PageOf(2499) = 2000, so the page has 500 records and, with no target, the last
    // row is selected.
    s.list.Bottom();
    u = s.list.Tick(false);
    ASSERT_EQ(u.rows.size(), 500u);
    EXPECT_EQ(u.rows.front().number, 2000u);
    EXPECT_EQ(u.rows.back().number, 2499u);
    EXPECT_EQ(u.selectRow, 500);
    EXPECT_EQ(u.counter, "C:2499");

    // A whole number of pages still shows the last one.
    Store whole(2000);
    // Paused first so the tick takes the navigation path; Bottom uses PageOf(1999) = 1000 rather
    // than the empty page at 2000.
    whole.list.Pause();
    whole.list.Bottom();
    u = whole.list.Tick(false);
    ASSERT_EQ(u.rows.size(), 1000u);
    EXPECT_EQ(u.rows.front().number, 1000u);
}

TEST(TraceList, NavigationTargets) {
    Store s(1200);
    // Numbers above the count, trailing characters and negative numbers are rejected without
    // setting a request.
    EXPECT_FALSE(s.list.Go("1500"));
    EXPECT_FALSE(s.list.ListRequest());
    EXPECT_FALSE(s.list.Go("12a"));
    EXPECT_FALSE(s.list.Go("-5"));
    EXPECT_TRUE(s.list.Go("1100"));
    EXPECT_EQ(s.list.ListStart(), 1000u);
    EXPECT_EQ(s.list.ListTarget(), 1100);
    s.list.Pause();
    auto u = s.list.Tick(false);
    ASSERT_EQ(u.rows.size(), 200u);
    // Record 1100 is the 101st record of the page that starts at 1000.
    EXPECT_EQ(u.selectRow, 101);

    s.list.PageUp();
    EXPECT_EQ(s.list.ListStart(), 0u);
    s.list.PageDown();
    EXPECT_EQ(s.list.ListStart(), 1000u);
    s.list.PageDown();  // no page beyond the records
    EXPECT_EQ(s.list.ListStart(), 1000u);
    s.list.Top();
    EXPECT_EQ(s.list.ListTarget(), 0);
}

TEST(TraceList, FilterShowsMatchesAndTheTarget) {
    Store s(100);
    s.mask.enable = MaskSettings::kType;
    s.mask.typeChoice = 2;  // Exception Enter
    s.list.Pause();
    s.list.MaskClicked(true, "45");
    EXPECT_TRUE(s.list.MaskActive());
    EXPECT_EQ(s.list.ListStart(), 0u);
    EXPECT_EQ(s.list.ListTarget(), 45);
    auto u = s.list.Tick(false);
    ASSERT_EQ(u.rows.size(), 11u);  // 3, 13, ... 93 and the target 45
    for (const auto& row : u.rows) EXPECT_TRUE(row.record.type == kExceptionEnter || row.number == 45u) << row.number;
    EXPECT_EQ(u.rows[std::size_t(u.selectRow) - 1].number, 45u);

    // Unparsable text falls back to record 0 as the target.
    s.list.MaskClicked(false, "not a number");
    EXPECT_EQ(s.list.ListTarget(), 0);
    u = s.list.Tick(false);
    EXPECT_EQ(u.rows.size(), 100u);
}

TEST(TraceUnitLifecycle, StartsOnlyForTraceAndClearsTheComparators) {
    std::mutex lock;
    DriverOptions options;
    options.functionSelect = 0;
    options.coreType = 147;
    TraceUnit unit(options, lock, Language::English);
    // Set before a Start that does not capture; the capturing Start later is expected to zero it.
    unit.comparators().comp[0] = 5;
    unit.Start();
    EXPECT_FALSE(unit.CaptureOn());
    EXPECT_FALSE(unit.Capturing());

    // The test changes options after constructing the unit and expects the next Start to see the
    // change.
    options.functionSelect = 1;
    unit.SetCapabilityWord(0x20000000);  // two comparators
    unit.comparators().comp[2] = 7;
    unit.Start();
    EXPECT_TRUE(unit.CaptureOn());
    EXPECT_TRUE(unit.Capturing());
    EXPECT_TRUE(unit.WindowInUse());
    EXPECT_EQ(unit.comparators().comp[0], 0u);
    // Entry 2 lies beyond the two comparators the capability word announces and is expected to
    // keep its value.
    EXPECT_EQ(unit.comparators().comp[2], 7u);
    EXPECT_EQ(unit.images().dwtControl, 0x203F161Fu);
    EXPECT_FALSE(unit.Fetch());

    std::vector<std::uint8_t> bytes = {0x01, 0x41, 0x70};
    unit.swv().SwoAppend(bytes);
    unit.Decode();
    // The test expects these three bytes to decode into two stored records.
    EXPECT_EQ(unit.swv().TraceCount(), 2u);

    unit.Stop();
    EXPECT_FALSE(unit.Capturing());
    EXPECT_FALSE(unit.DisplayOn());

    options.coreType = 192;  // ARM7: no trace window
    unit.Start();
    EXPECT_FALSE(unit.WindowInUse());
    // ArmFolderOf is expected to drop the trailing BIN folder and separator.
    EXPECT_EQ(ArmFolderOf("/opt/keil/ARM/BIN/"), std::filesystem::path("/opt/keil/ARM"));
}
