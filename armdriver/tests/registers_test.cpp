// Register tree shapes and the float texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "armdriver/registers.h"

namespace quillon::arm {
namespace {

TEST(FormatFloat, FixedAndExponentForms) {
    struct Case {
        double value;
        bool single;
        const char* text;
    };
    const Case cases[] = {
        {0.0, true, " 0.0"},
        {1.0, true, " 1.0"},
        {-2.5, true, "-2.5"},
        {0.1f, true, " 0.1"},
        {12.375, true, " 12.375"},
        {99999.5, true, " 99999.5"},
        {100000.0, true, " 1.000000E+5"},
        {-1.5e-7, true, "-1.500000E-7"},
        {1e20, false, " 1.00000000000000E+20"},
        {3.141592653589793, false, " 3.141592653589793"},
    };
    // Streaming the value names the failing case in the test output.
    for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.value, c.single), c.text) << c.value;
}

// Build is called again on the same tree, and each call replaces the previous shape: 37 items for
// 147, then 30 for 144, not 67.
TEST(RegisterTree, ItemCountsPerCore) {
    RegisterTree t;
    t.Build(TreeKindOf(147));
    EXPECT_EQ(t.Record()->itemCount, 37u);
    EXPECT_EQ(t.Record()->groupCount, 4u);
    EXPECT_EQ(t.groups()[0].open, 1);
    t.Build(TreeKindOf(144));
    EXPECT_EQ(t.Record()->itemCount, 30u);
    t.Build(TreeKindOf(148));
    EXPECT_EQ(t.Record()->groupCount, 5u);
    t.Build(TreeKindOf(176));
    EXPECT_EQ(t.Record()->itemCount, 110u);
    EXPECT_EQ(t.Record()->groupCount, 8u);
    EXPECT_EQ(t.groups()[7].open, 1);
}

TEST(RegisterTree, Arm7BanksFollowTheMode) {
    RegisterTree t;
    t.Build(TreeKind::Arm7);
    SavedImage s{};
    // Each core register holds 0x100 plus its number, so a text identifies its source, e.g. R13
    // reads 0x0000010D and PC reads 0x0000010F.
    for (int r = 0; r <= 15; ++r) s[std::size_t(r)] = 0x100u + std::uint32_t(r);
    // In the ARM mode field 0x13 is Supervisor. Bits 30 and 29 are Z and C.
    s[kXpsr] = 0x60000013;             // Supervisor, Z and C
    s[kArm7Bank + 15 + 3 + 2] = 0x10;  // SPSR_svc: User
    s[kArm7Bank + 7 + 5] = 0xF1F1;     // FIQ R13
    std::vector<std::string> texts;
    // Each item is filled on its own from the same image. Its name and text go into one string, so
    // a banked R13 and the current R13 can both be found.
    for (auto& item : t.items()) {
        RegisterTree::FillArm7(item, s);
        texts.push_back(std::string(item.name) + "=" + item.text);
    }
    auto has = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
    EXPECT_TRUE(has("Mode=Supervisor"));
    EXPECT_TRUE(has("M=Supervisor"));
    EXPECT_TRUE(has("Z=1"));
    EXPECT_TRUE(has("SPSR=0x00000010"));
    EXPECT_TRUE(has("R13=0x0000F1F1"));  // FIQ bank
    EXPECT_TRUE(has("R13=0x0000010D"));  // Supervisor's R13 is the current one
    EXPECT_TRUE(has("PC $=0x0000010F"));

    // 0x10 is User mode, which has no SPSR, so item 0x0200 shows dashes instead of a value.
    s[kXpsr] = 0x10;  // User: no SPSR
    auto& spsr = *std::find_if(t.items().begin(), t.items().end(), [](const TreeItem& i) { return i.token == 0x0200; });
    RegisterTree::FillArm7(spsr, s);
    EXPECT_STREQ(spsr.text, "--------");
}

TEST(RegisterTree, FieldTextsAndEdits) {
    RegisterTree t;
    t.Build(TreeKind::CortexM4);
    SavedImage s{};
    s[kXpsr] = 0x81000003;     // N set, handler mode
    // One byte per field from CONTROL down to PRIMASK. CONTROL 3 sets both nPRIV and SPSEL, hence
    // Unprivileged and PSP below.
    s[kSpecial] = 0x03011F01;  // CONTROL 3, FAULTMASK 1, BASEPRI 0x1F, PRIMASK 1
    s[kFpscr] = 0x00C00000;    // RMode 3
    float f = -0.5f;
    std::memcpy(&s[kS0], &f, 4);
    std::map<std::string, std::string> shown;
    for (auto& item : t.items()) {
        RegisterTree::Fill(item, s, {}, 8000000);
        // Names repeat across groups, so the key also carries the token's high byte: S0 shows as
        // "-0.5" under 4 and as raw hex 0xBF000000 under 2.
        std::string key = std::to_string(item.token >> 8) + ":" + item.name;
        shown[key] = item.text;
    }
    EXPECT_EQ(shown["1:N"], "1");
    EXPECT_EQ(shown["1:ISR"], "3");
    EXPECT_EQ(shown["0:Mode"], "Handler");
    EXPECT_EQ(shown["0:BASEPRI"], "0x1F");
    EXPECT_EQ(shown["0:PRIMASK"], "1");
    EXPECT_EQ(shown["0:FAULTMASK"], "1");
    EXPECT_EQ(shown["0:CONTROL"], "3");
    EXPECT_EQ(shown["0:Privileged"], "Unprivileged");
    EXPECT_EQ(shown["0:Stack"], "PSP");
    EXPECT_EQ(shown["6:RMode"], "RZ");
    EXPECT_EQ(shown["4:S0"], "-0.5");
    EXPECT_EQ(shown["2:S0"], "0xBF000000");
    EXPECT_EQ(shown["0:uSec"], "0.000 us");

    // Edits: MSP writes SP only while SPSEL is clear; a field keeps its neighbours.
    auto find = [&](std::uint16_t token) {
        return *std::find_if(t.items().begin(), t.items().end(), [&](const TreeItem& i) { return i.token == token; });
    };
    int fpu = -1;
    std::uint32_t v = 0x20001000;
    // Token 0x0011 writes kMsp. SPSEL is set by CONTROL 3, so the current SP in s[13] is left
    // alone.
    ASSERT_TRUE(RegisterTree::Edit(find(0x0011), &v, s, fpu));
    EXPECT_EQ(s[kMsp], 0x20001000u);
    EXPECT_NE(s[13], 0x20001000u);  // SPSEL is set
    v = 0;
    // Only bit 31 changes: 0x81000003 becomes 0x01000003.
    ASSERT_TRUE(RegisterTree::Edit(find(0x0101), &v, s, fpu));  // N
    EXPECT_EQ(s[kXpsr], 0x01000003u);
    std::uint32_t d[2] = {1, 2};
    // D0 takes two words, landing in S0 and S1. fpu goes from -1 to kS0.
    ASSERT_TRUE(RegisterTree::Edit(find(0x0301), d, s, fpu));  // D0
    EXPECT_EQ(fpu, kS0);
    EXPECT_EQ(s[kS0], 1u);
    EXPECT_EQ(s[kS0 + 1], 2u);
}

// The exception number is nine bits wide: the STM32F103RC's interrupts 48-59
// (FSMC, SDIO, TIM5, SPI3, UART4 ...) are exceptions 64-75.
TEST(RegisterTree, ExceptionNumberUsesNineBits) {
    struct Case {
        std::uint32_t xpsr;
        const char* isr;
        const char* mode;
    };
    // In 0x610001FF the flag bits above the field are set too, yet ISR still reads the low nine
    // bits as 511.
    const Case cases[] = {
        {0x01000000, "0", "Thread"},    {0x0100000F, "15", "Handler"},  // SysTick
        {0x01000040, "64", "Handler"},                                  // FSMC: 64 & 0x3F would read as Thread
        {0x01000044, "68", "Handler"},                                  // UART4
        {0x610001FF, "511", "Handler"},                                 // the widest value the field holds
    };
    RegisterTree t;
    t.Build(TreeKind::CortexM3);
    for (const auto& c : cases) {
        SavedImage s{};
        s[kXpsr] = c.xpsr;
        std::map<std::string, std::string> shown;
        for (auto& item : t.items()) {
            RegisterTree::Fill(item, s, {}, 8000000);
            shown[std::to_string(item.token >> 8) + ":" + item.name] = item.text;
        }
        EXPECT_EQ(shown["1:ISR"], c.isr) << std::hex << c.xpsr;
        EXPECT_EQ(shown["0:Mode"], c.mode) << std::hex << c.xpsr;
    }
    // Editing ISR replaces all nine bits and nothing above them.
    auto isr = *std::find_if(t.items().begin(), t.items().end(), [](const TreeItem& i) { return i.token == 0x0109; });
    SavedImage s{};
    // All flag bits are set and ISR is 511. Writing 0x44 gives 0xF1000044, so only the low nine
    // bits change.
    s[kXpsr] = 0xF10001FF;
    int fpu = -1;
    std::uint32_t v = 0x44;
    ASSERT_TRUE(RegisterTree::Edit(isr, &v, s, fpu));
    EXPECT_EQ(s[kXpsr], 0xF1000044u);
}

}  // namespace
}  // namespace quillon::arm
