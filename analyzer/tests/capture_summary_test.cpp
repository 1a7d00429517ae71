// What the command line says about a compile cut to fit the generator and
// about a finished capture.
#include <gtest/gtest.h>

#include "analyzer/cli_support.h"

namespace quillon::analyzer {
namespace {

// The default length asks 10 000 000 ns, more than the 2048-step memory holds, so the listing
// starts with the cut record count.
TEST(CliWgCompile, AWaveCutToFitTheMemoryIsSaidBesideTheListing) {
    WgCliRequest r;
    r.channels[0] = "(H1UL1U)";
    CliResult res = RunWgCompile(r);
    ASSERT_EQ(res.exitCode, 0);
    EXPECT_EQ(res.out.substr(0, 5), "2047\n");
    EXPECT_EQ(res.note,
              "the wave does not fit the generator's memory of 2048 steps: cut to 2047 records, 2 047 000 ns of the "
              "10 000 000 ns asked\n");
    // With 1 ms the wave fits, and there is no note.
    r.length = "1m";
    EXPECT_EQ(RunWgCompile(r).note, "");
}

// What `la capture` prints, by the condition and the outcome.
TEST(CliLaCapture, SummaryInWords) {
    RecordTable t;
    InitRecordTable(t);
    t.RecordCount = 143;
    // At 10 ns a tick, 143000 ticks print as 1 430 000 ns and TriggerTicks 6842 as 68 420 ns.
    t.TotalTicks = 143000;
    t.TriggerIndex = 42;
    t.TriggerTicks = 6842;
    LaConfig edge = LaDefaults();
    edge.LaControl = la_control::Run | la_control::RisingEdge;
    edge.EdgeMask = 0x10;
    LaConfig level = LaDefaults();
    level.LaControl = la_control::Run;
    level.LevelMask = 0x01;
    LaConfig none = LaDefaults();
    none.LaControl = la_control::Run;  // every channel ticked, nothing asked of them
    struct Case {
        const LaConfig& config;
        bool complete;
        std::int64_t trigger;
        const char* text;
    };
    // Edge and level conditions give the same triggered text. An incomplete capture reads as a
    // time-out, and a complete one whose trigger index is −1 reads as lying outside the records. A
    // config that asks nothing of any channel reads as having no condition, whatever the trigger
    // index is.
    const Case cases[] = {
        {edge, true, 42, "triggered: trigger at record 42, t = 68 420 ns; 143 records, 1 430 000 ns in all"},
        {level, true, 42, "triggered: trigger at record 42, t = 68 420 ns; 143 records, 1 430 000 ns in all"},
        {edge, false, 42, "not triggered before the time-out: 143 records stored so far, 1 430 000 ns"},
        {edge, true, -1, "triggered, but the trigger lies outside the 143 records read back, 1 430 000 ns"},
        {none, true, 142, "no trigger condition: stopped after 143 records, 1 430 000 ns"},
        {LaDefaults(), true, 142, "no trigger condition: stopped after 143 records, 1 430 000 ns"},
    };
    for (const Case& c : cases) {
        // Only the trigger index changes from case to case, and TriggerTicks stays 6842.
        t.TriggerIndex = c.trigger;
        EXPECT_EQ(CaptureSummary(c.config, t, 10, c.complete), c.text);
    }
    // The tick count is multiplied by the tick length and the sign is kept: −1234 × 10 gives −12
    // 340.
    EXPECT_EQ(SpacedNs(-1234, 10), "-12 340 ns");
    EXPECT_EQ(SpacedNs(0, 10), "0 ns");
}

}  // namespace
}  // namespace quillon::analyzer
