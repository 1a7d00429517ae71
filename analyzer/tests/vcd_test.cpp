#include "analyzer/vcd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quillon::analyzer {
namespace {

namespace fs = std::filesystem;

VcdOptions Names() {
    VcdOptions o;
    for (int n = 0; n < 8; ++n) o.channelNames[n] = "LAPOD." + std::to_string(n);
    return o;
}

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
    EXPECT_NE(v.find("$var wire 1 % my_clock $end"), std::string::npos);
    // Initial values, then only the wires that change, then the end time.
    EXPECT_NE(v.find("#0\n$dumpvars\n1!\n0\"\n"), std::string::npos);
    EXPECT_NE(v.find("#10\n1\"\n#15\n0!\n#22\n"), std::string::npos);
    EXPECT_EQ(v.substr(v.size() - 4), "#22\n");

    // A 5 ns tick is written in 1 ns units.
    o.tickNs = 5;
    std::ostringstream five;
    WriteVcd(five, ThreeRecords(), o);
    EXPECT_NE(five.str().find("$timescale 1 ns $end"), std::string::npos);
    EXPECT_NE(five.str().find("#50\n"), std::string::npos);
    EXPECT_NE(five.str().find("#110\n"), std::string::npos);
}

TEST(Vcd, AcceptedByGtkwaveTools) {
    if (std::system("command -v vcd2fst >/dev/null 2>&1") != 0) GTEST_SKIP() << "vcd2fst (gtkwave) not installed";
    std::string tmpl = (fs::temp_directory_path() / "quillon-vcd-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    fs::path dir = tmpl;
    RecordTable t;
    for (int i = 0; i < 1024; ++i) t.records[i] = {std::uint8_t(i), std::uint64_t(1 + i % 9)};
    t.RecordCount = 1024;
    ASSERT_TRUE(SaveVcd(dir / "cap.vcd", t, Names()));
    std::string cmd = "vcd2fst '" + (dir / "cap.vcd").string() + "' '" + (dir / "cap.fst").string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_GT(fs::file_size(dir / "cap.fst"), 0u);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quillon::analyzer
