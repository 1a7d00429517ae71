// Comparator images, the mask table and action lists, the comparator
// dialog's working copy, the record filter and the easy set-up.
#include <gtest/gtest.h>

#include "armdriver/trace/dwt.h"
#include "armdriver/trace/mask.h"
#include "armdriver/trace/trace_text.h"

using namespace quillon::arm;
using namespace quillon::arm::trace;

// RebuildTraceImages recomputes the images from the options but keeps the comparator count held in
// the old DWT control image: starting from 0x40000000 the count reads 4 after the rebuild.
TEST(DwtImages, RebuildFromOptionsKeepsTheComparatorCount) {
    DriverOptions o;
    o.traceOptions = 1022;
    o.traceDT = 0;
    o.traceDC = 31;
    TraceImages images;
    images.dwtControl = 0x40000000;
    RebuildTraceImages(images, o);
    EXPECT_EQ(images.dwtControl, 0x403F161Fu);
    EXPECT_EQ(images.itmControl, 0x1000Fu);
    EXPECT_EQ(images.ComparatorCount(), 4);
    EXPECT_EQ(images.tpiuPrescaler, 0x0009u);
    EXPECT_EQ(images.tpiuProtocol, 2u);
    EXPECT_EQ(images.itmEnable, 0x300000FFu);

    // A second rebuild starts from the image the first one produced, and the expected control
    // value still carries 0x40000000, so an earlier rebuild never resets the count.
    o.traceOptions = 0;
    o.traceDT = 3;
    o.traceDC = 5;
    RebuildTraceImages(images, o);
    EXPECT_EQ(images.dwtControl, 0x40000000u | 0x400 | (5 << 1) | 1);
    EXPECT_EQ(images.itmControl, 0x1030Du);
}

// Each legend is twelve characters and is indexed by mask number; the AND masks show what a mask
// does to COMP: mask 4 clears the low four bits (0xFFFFFFF0) and mask 0 clears none.
TEST(DwtImages, MaskLegends) {
    const std::pair<int, const char*> legends[] = {
        {0, "CCCC CCCC   "},  {1, "CCCC CCCcccx"},  {4, "CCCC CCCX   "},  {13, "CCCC cccxXXX"},
        {17, "CCCcccx XXXX"}, {21, "CCcccxX XXXX"}, {29, "cccxXXX XXXX"}, {31, "cxxxXXX XXXX"},
    };
    for (auto [n, legend] : legends) {
        EXPECT_EQ(MaskTable()[std::size_t(n)].legend, legend) << n;
        EXPECT_EQ(MaskTable()[std::size_t(n)].legend.size(), 12u);
    }
    EXPECT_EQ(MaskTable()[4].andMask, 0xFFFFFFF0u);
    EXPECT_EQ(MaskTable()[0].andMask, 0xFFFFFFFFu);
}

// Each match kind has its own action list; Load picks the entry for the comparator's FUNCTION code
// and rewrites the working FUNCTION value to what that entry allows.
TEST(DwtImages, ActionListsByMatchKind) {
    EXPECT_EQ(ActionList(MatchKind::Address).size(), 22u);
    EXPECT_EQ(ActionList(MatchKind::Data).size(), 5u);
    EXPECT_EQ(ActionList(MatchKind::Cycle).size(), 4u);
    EXPECT_EQ(TraceText(ActionList(MatchKind::Address)[6].text, Language::English),
              "READ/WRITE  Generate Data trace address packet");
    EXPECT_EQ(TraceText(ActionList(MatchKind::Data)[4].text, Language::Chinese), "仅读        产生 CMPMATCH[N] 事件");

    // One FUNCTION image, the list index Load should select, and the FUNCTION value the edit holds
    // afterwards.
    struct Case {
        std::uint32_t function;
        int item;
        std::uint32_t after;
    };
    // EMITRANGE survives where the chosen entry takes it (data trace address, "any") and is
    // dropped on the cycle entry; a code missing from the data list selects entry 0 and leaves
    // only the data-match bit.
    const Case cases[] = {
        {0x1 | kEmitRange, 6, 0x1 | kEmitRange},  // data trace address packet
        {0x3, 8, 0x3},
        {0x5 | kEmitRange, 2, 0x5 | kEmitRange},           // "any": EMITRANGE stays
        {0xB | kDataVMatch | kEmitRange, 0, kDataVMatch},  // not a data-match code
        {0x4 | kCycMatch | kEmitRange, 2, 0x4 | kCycMatch},
    };
    for (const auto& c : cases) {
        DwtEdit edit;
        ComparatorImages images;
        images.function[0] = c.function;
        edit.Load(images, 0);
        EXPECT_EQ(edit.SelectAction(), c.item) << std::hex << c.function;
        EXPECT_EQ(edit.function, c.after) << std::hex << c.function;
    }
}

// ParseNumber returns the value and the base it read: a 0x or 0X prefix means 16 and leading
// blanks are skipped; an underscore, a trailing letter or a bare prefix gives 0, blank text gives
// 0 in base 16, and "4294967297" wraps modulo 2^32 to 1.
TEST(DwtImages, ParseNumberTexts) {
    const std::tuple<const char*, std::uint32_t, int> cases[] = {
        {"  0x2000_0000", 0, 16},
        {"536870912", 0x20000000, 10},
        {"0x1ff", 0x1FF, 16},
        {"   ", 0, 16},
        {"0X", 0, 16},
        {"12z", 0, 10},
        {"0", 0, 10},
        {"4294967297", 1, 10},
    };
    for (auto [text, value, base] : cases) {
        auto parsed = ParseNumber(text);
        EXPECT_EQ(parsed.first, value) << text;
        EXPECT_EQ(parsed.second, base) << text;
    }
}

TEST(DwtEditing, CompMaskAndMatchKinds) {
    ComparatorImages images;
    DwtEdit edit;
    edit.Load(images, 0);
    // SetCompText returns the text shown back: unreadable text shows as 0x00000000, decimal input
    // is echoed in decimal and hex input in eight-digit hex.
    EXPECT_EQ(edit.SetCompText("  0x2000_0000"), "0x00000000");
    EXPECT_EQ(edit.SetCompText("536870912"), "536870912");
    EXPECT_EQ(edit.SetCompText("0x20000123"), "0x20000123");
    edit.SetMask(4);
    edit.SetAction(4);  // READ/WRITE watchpoint
    // Store masks COMP for an address match, so 0x20000123 AND 0xFFFFFFF0 gives 0x20000120, and
    // the chosen action writes FUNCTION code 7.
    edit.Store(images);
    EXPECT_EQ(images.comp[0], 0x20000120u);
    EXPECT_EQ(images.mask[0], 4u);
    EXPECT_EQ(images.function[0], 0x7u);

    // Data comparison stores COMP unmasked, and switching it on ends cycle matching.
    edit.SetCycMatch(true);
    // The later SetDataVMatch wins over the earlier SetCycMatch, so the order of the two calls
    // decides the kind.
    edit.SetDataVMatch(true);
    EXPECT_EQ(edit.Kind(), MatchKind::Data);
    edit.SetCompText("0x20000123");
    edit.Store(images);
    EXPECT_EQ(images.comp[0], 0x20000123u);
    EXPECT_EQ(images.function[0] & kCycMatch, 0u);

    // Comparator 1 never matches cycles; read-only and reserved bits are dropped.
    images.function[1] = kCycMatch | (1u << 24) | (1u << 4) | 0x3000;
    images.comp[1] = 0x12345678;
    // A bare Load followed by Store still normalises FUNCTION, so any code that passes a
    // comparator through DwtEdit must expect the image to change.
    DwtEdit second;
    second.Load(images, 1);
    second.Store(images);
    EXPECT_EQ(images.function[1], 0x3000u);

    // A data size of 3 is shown and stored as 0.
    images.function[2] = kDataVSize | kDataVMatch;
    DwtEdit third;
    third.Load(images, 2);
    EXPECT_EQ(third.function & kDataVSize, 0u);
}

// RecordPassesMask passes a record only if it passes every test enabled in MaskSettings; a default
// MaskSettings enables none, so any record passes.
TEST(TraceMask, RecordsPassEveryEnabledTest) {
    TraceRecord enter;
    enter.type = kExceptionEnter;
    enter.flags = kNumberValid;
    enter.number = 0x105;
    TraceRecord itm;
    itm.type = kItmOutput;
    itm.flags = kNumberValid | kDataValid | kTimestampValid | kTimestampDelayed;
    itm.number = 5;
    itm.data = 0x41;
    TraceRecord address;
    address.type = kDataAddress;
    address.flags = kNumberValid | kAddressValid;
    address.address = 0x2345;

    MaskSettings m;
    EXPECT_TRUE(RecordPassesMask(itm, m, true));
    // With typeChoice 2 the exception-enter record passes and the ITM record is stopped, but only
    // while the third argument is true; with false the ITM record passes too.
    m.enable = MaskSettings::kType;
    m.typeChoice = 2;
    EXPECT_TRUE(RecordPassesMask(enter, m, true));
    EXPECT_FALSE(RecordPassesMask(itm, m, true));
    EXPECT_TRUE(RecordPassesMask(itm, m, false));

    m = {};
    m.enable = MaskSettings::kNumber;
    // "261" is 0x105, the enter record's number, yet the ITM record with number 5 also passes this
    // number test.
    m.number = ParseMaskNumber(m.number, "261");
    EXPECT_EQ(m.number, 261u);
    EXPECT_TRUE(RecordPassesMask(enter, m, true));
    EXPECT_TRUE(RecordPassesMask(itm, m, true));

    m = {};
    m.enable = MaskSettings::kAddress;
    // The record address 0x2345 passes against a mask address of 0x12345, and a record without
    // kAddressValid fails the address test.
    m.address = ParseMaskNumber(0, "0x12345");
    EXPECT_TRUE(RecordPassesMask(address, m, true));
    EXPECT_FALSE(RecordPassesMask(itm, m, true));  // no address at all

    m = {};
    m.enable = MaskSettings::kDelay;
    // delayChoice 1 rejects a record flagged kTimestampDelayed and passes one with no timestamp,
    // while delayChoice 0 lets the delayed one through.
    m.delayChoice = 1;
    EXPECT_FALSE(RecordPassesMask(itm, m, true));
    EXPECT_TRUE(RecordPassesMask(enter, m, true));
    m.delayChoice = 0;
    EXPECT_TRUE(RecordPassesMask(itm, m, true));

    m = {};
    // Data 0x41 matches the ITM record, but with the PC test also enabled the record fails because
    // it has no kPcValid.
    m.enable = MaskSettings::kData | MaskSettings::kPc;
    m.data = 0x41;
    EXPECT_FALSE(RecordPassesMask(itm, m, true));  // no PC
}

// ParseMaskNumber accepts leading blanks and a 0x or 0X prefix. It returns the old value for empty
// text, blanks only, a bare prefix, a stray letter or a trailing blank, and 4294967296 wraps to 0.
TEST(TraceMask, TypedNumbers) {
    const std::tuple<std::uint32_t, const char*, std::uint32_t> cases[] = {
        {7, "12z", 7}, {7, "", 7},  {7, "0x", 7},  {7, "  0x1F", 0x1F},  {7, "0Xff", 0xFF},
        {7, "42 ", 7}, {7, " ", 7}, {7, "  9", 9}, {7, "4294967296", 0},
    };
    for (auto [old, text, expected] : cases) EXPECT_EQ(ParseMaskNumber(old, text), expected) << text;
}

// Apply programs only the comparator the selection uses and zeroes the others, so the 99 in COMP 3
// and the 7 in FUNCTION 2 are gone after the first Apply.
TEST(EasySetup, ProgramsTheComparatorsForEachUse) {
    ComparatorImages images;
    images.comp[3] = 99;
    images.function[2] = 7;

    EasySettings address;
    address.address = 0x20000123;
    address.mask = 4;
    address.Prepare();
    address.SetAction(4);  // READ/WRITE watchpoint, code 7
    address.Apply(images);
    EXPECT_EQ(images.comp[0], 0x20000120u);
    EXPECT_EQ(images.mask[0], 4u);
    EXPECT_EQ(images.function[0], 0x7u);
    for (int i = 1; i < kComparators; ++i) {
        EXPECT_EQ(images.comp[std::size_t(i)], 0u);
        EXPECT_EQ(images.function[std::size_t(i)], 0u);
    }

    EasySettings data;
    data.select = 1;
    // The halfword data size limits the value, so SetDataText with 0x12345678 keeps 0x5678; this
    // is what DataText shows and what goes to COMP 1.
    data.function = 1u << kDataVSizeShift;  // halfword
    data.SetDataText("0x12345678");
    EXPECT_EQ(data.DataText(), "0x5678");
    data.Prepare();
    data.SetAction(3);  // [587] READ/WRITE watchpoint, code 7
    // The data selection programs comparator 1 and zeroes the FUNCTION 0 left by the address
    // set-up.
    data.Apply(images);
    EXPECT_EQ(data.data, 0x5678u);
    EXPECT_EQ(images.comp[1], 0x5678u);
    EXPECT_EQ(images.function[1], 0x507u);
    EXPECT_EQ(images.function[0], 0u);

    EasySettings cycle;
    // Selection 2 counts cycles on comparator 0 with mask 0, and COMP holds the count 1000 as
    // typed in decimal.
    cycle.select = 2;
    cycle.SetDataText("1000");
    cycle.Prepare();
    cycle.SetAction(2);  // [582] watchpoint, code 4
    cycle.Apply(images);
    EXPECT_EQ(images.comp[0], 1000u);
    EXPECT_EQ(images.mask[0], 0u);
    EXPECT_EQ(images.function[0], 0x84u);
    EXPECT_EQ(cycle.DataText(), "1000");

    // A select out of range is the address comparator; a code the list lacks is cleared.
    EasySettings odd;
    odd.select = 7;
    odd.function = 0xB | kEmitRange;
    // An out-of-range selection falls back to the address kind, where 0xB with EMITRANGE is entry
    // 21. Under the data kind, with a data size, that code is not listed, so Prepare returns 0 and
    // zeroes FUNCTION.
    EXPECT_EQ(odd.Prepare(), 21);
    odd.select = 1;
    odd.function = 0xB | kEmitRange | kDataVSize;
    EXPECT_EQ(odd.Prepare(), 0);
    EXPECT_EQ(odd.function, 0u);
}
