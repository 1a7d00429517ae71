/*
 * Drives the trigger dialog model the way a user would: Click presses or raises a button per
 * channel, Fill loads a LaConfig into the dialog fields, and Apply writes them back and returns
 * the control byte. The last tests cover the helpers beside it: run-button enabling, status
 * captions, probe images and probe selection.
 */
#include "analyzer/trigger_settings.h"

#include <gtest/gtest.h>

namespace quillon::analyzer {
namespace {

using B = TriggerButton;

// Only one edge button (U or D) can be down across all channels, so U on channel 3 raises D on
// channel 5, while the H level on channel 6 stays down.
TEST(TriggerSettings, EdgeButtonReleasesOtherEdgesButKeepsLevels) {
    TriggerSettings d;
    d.Click(5, B::D);
    d.Click(6, B::H);
    d.Click(3, B::U);
    EXPECT_FALSE(d.down[5].has_value());
    EXPECT_EQ(d.down[6], B::H);
    EXPECT_EQ(d.down[3], B::U);
    // Another button of the same channel replaces it; a second click raises it.
    d.Click(3, B::L);
    EXPECT_EQ(d.down[3], B::L);
    d.Click(3, B::L);
    EXPECT_FALSE(d.down[3].has_value());
    // A level going down does not touch another channel's edge.
    d.Click(1, B::U);
    d.Click(2, B::H);
    EXPECT_EQ(d.down[1], B::U);
}

TEST(TriggerSettings, ApplyBuildsMasksEdgeAndPolarity) {
    LaConfig c = LaDefaults();  // automatic
    TriggerSettings d;
    d.Fill(c);
    d.checked = {true, true, true, true, true, false, true, true};
    d.Click(5, B::H);  // on an unchecked channel
    d.Click(1, B::L);
    d.Click(7, B::H);
    d.Click(2, B::U);
    d.STriggerCounter = "3";
    d.TrackBar1 = 8;
    std::uint8_t reg = d.Apply(c);
    // 0xDF is every channel but the unchecked channel 5 (0xFF less 0x20); LevelMask holds L on
    // channel 1 (0x02) and H on channel 7 (0x80), and LevelValues sets a bit for each H, giving
    // 0x80 | 0x20.
    EXPECT_EQ(c.ChannelMask, 0xDF);
    EXPECT_EQ(c.LevelMask, 0x82);    // channel 5 dropped from the mask …
    EXPECT_EQ(c.LevelValues, 0xA0);  // … but its wanted level is kept
    EXPECT_EQ(c.EdgeMask, 0x04);
    // The counter is stored one less than its text: "3" becomes 2.
    EXPECT_EQ(c.EventCount, 2);
    EXPECT_EQ(c.PostTrigger, 511);
    // Condition triggering, run, rising edge.
    EXPECT_EQ(c.LaControl, 0x30);
    EXPECT_EQ(reg, 0x30);

    // Swapping U for D on the same channel keeps the edge in EdgeMask and only clears the
    // rising-edge bit of LaControl.
    d.Click(2, B::D);
    d.Apply(c);
    EXPECT_EQ(c.EdgeMask, 0x04);
    EXPECT_EQ(c.LaControl & la_control::RisingEdge, 0);
}

TEST(TriggerSettings, NonNumericEventCountBecomesOne) {
    // Empty, blank or partly numeric text is rejected: the field is reset to "1" and the stored
    // count to 0, replacing the 77 set before.
    for (const char* text : {"abc", "", "12x", "  "}) {
        LaConfig c = LaDefaults();
        c.EventCount = 77;
        TriggerSettings d;
        d.Fill(c);
        d.STriggerCounter = text;
        d.Apply(c);
        EXPECT_EQ(d.STriggerCounter, "1") << text;
        EXPECT_EQ(c.EventCount, 0) << text;
    }
    LaConfig c = LaDefaults();
    TriggerSettings d;
    // Spaces around a number are accepted, and 42 is stored as 41.
    d.STriggerCounter = " 42 ";
    d.Apply(c);
    EXPECT_EQ(c.EventCount, 41);
}

// Each build has its own post-trigger scale: position 0 is the full depth (1023 or 4095), 8 about
// half, 16 zero, and a position past 16, such as 40, gives what 16 gives.
TEST(TriggerSettings, TrackBarScalesOfBothBuilds) {
    struct Case {
        Build build;
        int position;
        std::uint16_t post;
    } cases[] = {
        {Build::Workbench, 0, 1023}, {Build::Workbench, 8, 511}, {Build::Workbench, 15, 63}, {Build::Workbench, 16, 0},
        {Build::Driver, 0, 4095},    {Build::Driver, 8, 2047},   {Build::Driver, 16, 0},     {Build::Workbench, 40, 0},
    };
    for (const Case& k : cases) {
        LaConfig c = LaDefaults();
        TriggerSettings d;
        d.build = k.build;
        d.Fill(c);
        d.TrackBar1 = k.position;
        d.Apply(c);
        EXPECT_EQ(c.PostTrigger, k.post) << k.position;
        // Filling again gives back the position (within 0..16).
        TriggerSettings again;
        again.build = k.build;
        again.Fill(c);
        EXPECT_EQ(again.TrackBar1, std::min(k.position, 16)) << k.position;
    }
}

TEST(TriggerSettings, FillShowsTheConfiguration) {
    LaConfig c = LaDefaults();
    c.ChannelMask = 0x0F;
    c.EdgeMask = 0x08;
    c.LevelMask = 0x09;  // channel 3 has both: the edge wins
    c.LevelValues = 0x01;
    c.LaControl = 0x20 | 0x80;
    c.EventCount = 9;
    TriggerSettings d;
    d.build = Build::Driver;
    d.Fill(c);
    EXPECT_TRUE(d.checked[0]);
    EXPECT_FALSE(d.checked[4]);
    EXPECT_EQ(d.down[3], B::U);
    EXPECT_EQ(d.down[0], B::H);
    EXPECT_FALSE(d.down[1].has_value());
    // EventCount 9 shows as "10", the reverse of Apply's minus one.
    EXPECT_EQ(d.STriggerCounter, "10");
    EXPECT_EQ(d.LAPSEL, 1);
    EXPECT_EQ(d.TriggerMode, 1);
    EXPECT_TRUE(d.ConditionControlsEnabled());
    d.TriggerMode = 0;
    EXPECT_FALSE(d.ConditionControlsEnabled());
    // The driver build's automatic mode and port go back into the control byte.
    d.LAPSEL = 0;
    d.Apply(c);
    EXPECT_EQ(c.LaControl & (la_control::Automatic | la_control::ExtensionPort), la_control::Automatic);
}

// With the default LaControl both run buttons are off; with 0x10 set, the boolean argument picks
// which one of the pair is enabled.
TEST(RunButtonsAndStatus, AnalyzerRules) {
    LaConfig c = LaDefaults();
    EXPECT_EQ(AnalyzerRunButtons(c, false), (RunButtons{false, false}));
    c.LaControl = 0x10;
    EXPECT_EQ(AnalyzerRunButtons(c, true), (RunButtons{false, true}));
    EXPECT_EQ(AnalyzerRunButtons(c, false), (RunButtons{true, false}));

    ProbeStatus s;
    s.RemainingEvents = 4;
    s.RemainingSamples = 300;
    s.ProbeFrequency = 1234567;
    s.ProbeCountLow = 5;
    s.ProbeCountHigh = 1;
    EXPECT_EQ(AnalyzerStatusTexts(c, s).sCOND, "C:5");
    EXPECT_EQ(AnalyzerStatusTexts(c, s).sDELAY, "D:300");
    EXPECT_EQ(AnalyzerStatusTexts(LaDefaults(), s).sCOND, "C:------");
    EXPECT_EQ(FrequencyCaption(s), "频率: 1,234,567 Hz");
    // The count joins the two 32-bit halves: 1 · 4,294,967,296 + 5 = 4,294,967,301.
    EXPECT_EQ(CounterCaption(s), "记数: 4,294,967,301");
}

// Probe states sit four bits per probe, so 0x10 puts probe 1 in state 1; passing true changes
// entries 0 and 7, which follow the fixed cases below.
TEST(ProbePanel, ImagesAndSelection) {
    ProbeStatus s;
    s.ProbeStates = 0x00000010;  // probe 1 in state 1, the rest 0
    auto img = ProbeImages(s, false, 3);
    EXPECT_EQ(img[1], 1);
    EXPECT_EQ(img[0], 0);
    img = ProbeImages(s, true, 3);
    EXPECT_EQ(img[0], 5);
    EXPECT_EQ(img[7], 3);  // both 0 and 1 present: kept
    s.ProbeStates = 0x11111111;
    EXPECT_EQ(ProbeImages(s, true, 3)[7], 1);
    s.ProbeStates = 0;
    EXPECT_EQ(ProbeImages(s, true, 3)[7], 0);
    s.ProbeStates = 0x30000000;
    EXPECT_EQ(ProbeImages(s, true, 3)[7], 4);

    ProbeSelection sel = SelectProbe("9", 0xF3);
    EXPECT_EQ(sel.input, 7);
    EXPECT_EQ(sel.comboText, "7");
    EXPECT_EQ(sel.probeSelect, 0x77);  // bits 4–6 kept, bit 7 cleared
    // register8 is probeSelect plus 64: 0x77 + 64 = 0xB7, and 3 + 64 for the second call; the
    // input "9" is capped at 7.
    EXPECT_EQ(sel.register8, 0xB7);
    EXPECT_EQ(SelectProbe("3", 0).register8, 64 + 3);
}

}  // namespace
}  // namespace quillon::analyzer
