/*
 * Checks the value change dump writer: WriteVcd emits one wire per channel named from VcdOptions,
 * the initial values, and then only the wires that change at each record boundary, with times
 * scaled by the tick length. A second test pushes SaveVcd's file through the gtkwave converters
 * vcd2fst and fst2vcd and reads the result back with a small parser to compare every record's
 * value.
 */
#include "analyzer/vcd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "platform/temp_dir.h"

namespace quillon::analyzer {
namespace {

namespace fs = std::filesystem;

// Gives channels the LAPOD.n names that ReadBack matches declarations against.
VcdOptions Names() {
    VcdOptions o;
    for (int n = 0; n < 8; ++n) o.channelNames[n] = "LAPOD." + std::to_string(n);
    return o;
}

// Values 0x01, 0x03, 0x02 lasting 10, 5 and 7 ticks, so changes fall at ticks 10 and 15 and the
// dump ends at 22.
RecordTable ThreeRecords() {
    RecordTable t;
    t.records[0] = {0x01, 10};
    t.records[1] = {0x03, 5};
    t.records[2] = {0x02, 7};
    t.RecordCount = 3;
    t.TotalTicks = 22;
    return t;
}

TEST(Vcd, WiresChangesAndTimescale) {
    std::ostringstream out;
    VcdOptions o = Names();
    o.channelNames[4] = "my clock";
    WriteVcd(out, ThreeRecords(), o);
    std::string v = out.str();
    EXPECT_NE(v.find("$timescale 10 ns $end"), std::string::npos);
    EXPECT_NE(v.find("$var wire 1 ! LAPOD.0 $end"), std::string::npos);
    // Identifiers count up from "!" by channel, so channel 4 gets "%", and a space in a name
    // becomes an underscore.
    EXPECT_NE(v.find("$var wire 1 % my_clock $end"), std::string::npos);
    // Initial values, then only the wires that change, then the end time.
    EXPECT_NE(v.find("#0\n$dumpvars\n1!\n0\"\n"), std::string::npos);
    // At 10 the value goes from 0x01 to 0x03, raising channel 1; at 15 it goes to 0x02, dropping
    // channel 0.
    EXPECT_NE(v.find("#10\n1\"\n#15\n0!\n#22\n"), std::string::npos);
    EXPECT_EQ(v.substr(v.size() - 4), "#22\n");

    // A 5 ns tick is written in 1 ns units.
    o.tickNs = 5;
    std::ostringstream five;
    WriteVcd(five, ThreeRecords(), o);
    EXPECT_NE(five.str().find("$timescale 1 ns $end"), std::string::npos);
    // Times are ticks times 5: the first change at 10 ticks is 50, the 22-tick end is 110.
    EXPECT_NE(five.str().find("#50\n"), std::string::npos);
    EXPECT_NE(five.str().find("#110\n"), std::string::npos);
}

// Reads a dump back: the value byte in force from each time stamp on.
std::map<std::uint64_t, std::uint8_t> ReadBack(const std::string& text, const std::array<std::string, 8>& names) {
    std::map<std::string, int> channelOf;
    std::map<std::uint64_t, std::uint8_t> values;
    std::istringstream in(text);
    std::string line;
    std::uint64_t time = 0;
    std::uint8_t value = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string w, type, size, id, name;
        words >> w;
        if (w == "$var" && (words >> type >> size >> id >> name)) {
            for (int n = 0; n < 8; ++n) {
                if (names[n] == name) channelOf[id] = n;
            }
        } else if (!w.empty() && w[0] == '#') {
            time = std::stoull(w.substr(1));
        } else if (!w.empty() && (w[0] == '0' || w[0] == '1') && channelOf.count(w.substr(1))) {
            int n = channelOf[w.substr(1)];
            // Bit n of the running byte is replaced by the new digit and the byte stored under the
            // current time, so several changes under one stamp leave their combined result.
            value = std::uint8_t((value & ~(1u << n)) | (unsigned(w[0] - '0') << n));
            values[time] = value;
        }
    }
    return values;
}

TEST(Vcd, SurvivesTheGtkwaveToolsRoundTrip) {
    // Both converters must be on the path; without them the test is skipped rather than failed.
    if (std::system("command -v vcd2fst >/dev/null 2>&1 && command -v fst2vcd >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "vcd2fst/fst2vcd (gtkwave) not installed";
    }
    quillon::platform::TempDir tmp("quillon-vcd");
    const fs::path& dir = tmp.path();
    RecordTable t;
    for (int i = 0; i < 1024; ++i) t.records[i] = {std::uint8_t((i * 37) ^ (i >> 3)), std::uint64_t(1 + i % 9)};
    // One record far longer than the rest leaves a large gap between two stamps.
    t.records[500].duration = 0x80000;
    t.RecordCount = 1024;
    VcdOptions o = Names();
    ASSERT_TRUE(SaveVcd(dir / "cap.vcd", t, o));
    std::string cmd = "vcd2fst '" + (dir / "cap.vcd").string() + "' '" + (dir / "cap.fst").string() +
        "' >/dev/null 2>&1 && fst2vcd '" + (dir / "cap.fst").string() + "' > '" + (dir / "back.vcd").string() +
        "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir / "back.vcd");
    std::string back{std::istreambuf_iterator<char>(in), {}};

    auto values = ReadBack(back, o.channelNames);
    ASSERT_FALSE(values.empty());
    std::uint64_t start = 0;
    for (int i = 0; i < 1024; ++i) {
        // upper_bound then prev finds the last stamp at or before the record's start tick, the
        // value in force there; a record equal to its predecessor needs no stamp of its own.
        auto it = values.upper_bound(start);
        ASSERT_NE(it, values.begin());
        EXPECT_EQ(std::prev(it)->second, t.records[i].value) << "record " << i;
        start += t.records[i].duration;
    }
}

}  // namespace
}  // namespace quillon::analyzer
