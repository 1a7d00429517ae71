/*
 * Tests DumpStream, which turns a compiled command stream into text with one command per line,
 * prefixed by its byte offset in hex. The streams come from SvfCompiler compiling SVF text into a
 * CommandStream, while hand-built byte vectors show how the dump ends on malformed input.
 */
#include "workbench/fpga/stream_dump.h"

#include <gtest/gtest.h>

#include "workbench/fpga/svf_compiler.h"
#include "workbench/fpga/tests/test_util.h"

namespace quillon::fpga {
namespace {

TEST(StreamDumpTest, OneOpcodePerLineWithOperands) {
    CommandStream s;
    SvfCompiler c(s);
    ASSERT_EQ(c.SvfCompileText("FREQUENCY 1E6 HZ;\nTRST OFF;\nSDR 8 TDI(A5) TDO(3C) MASK(0F);\n"
                               "RUNTEST 1001 TCK;\nWAIT 5;\n_PRINT_ _VERIFY_;",
                               true),
              0);
    // Offsets advance by each command's encoded size: FREQUENCY at 0 and TRST at 3 show FREQUENCY
    // taking three bytes.
    EXPECT_EQ(DumpStream(s.Bytes()),
              "00000000  FREQUENCY divider 30 (1000000.000 HZ)\n"
              "00000003  TRST OFF\n"
              "00000005  SCAN mode=16\n"
              "00000007  COUNT 8\n"
              "0000000A  TDI 1: A5\n"
              "0000000E  TMS 0x19\n"
              "00000010  CONTROL 0x5D shift entry=3 tms=6\n"
              "00000012  EXEC\n"
              "00000013  TDO/MASK 1: 3C/0F\n"
              "00000018  COUNT 1001\n"
              "0000001B  CONTROL 0x80 runtest\n"
              "0000001D  EXEC\n"
              "0000001E  WAIT 5ms\n"
              "00000021  PRINT 0x00000100 _VERIFY_\n"
              "00000026  END\n");
}

TEST(StreamDumpTest, LongDataIsSummarisedAndBadBytesStopTheDump) {
    CommandStream s;
    SvfCompiler c(s);
    ASSERT_EQ(c.SvfCompileText("SDR 320 TDI(0);\nRUNTEST 100000 TCK;", true), 0);
    // The {4} option caps the data bytes printed per vector: 320 bits is 40 bytes, so 4 are shown
    // and 36 summarised; {0} prints them all.
    const std::string dump = DumpStream(s.Bytes(), {4});
    EXPECT_NE(dump.find("TDI 40: 00 00 00 00 ... (36 more)\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("LOOP 1\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("EXEC timeout=231ms\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("ENDCLOCKLOOP body="), std::string::npos) << dump;
    std::string full = "TDI 40:";
    for (int i = 0; i < 40; ++i) full += " 00";
    EXPECT_NE(DumpStream(s.Bytes(), {0}).find(full + "\n"), std::string::npos);

    // The unknown opcode 0x63 ends the dump, so the trailing 7 is never shown.
    EXPECT_EQ(DumpStream(test::Bytes({7, 0x63, 7})), "00000000  EXEC\n00000001  UNDEFINED 0x63\n");
    // TDI declares 5 data bytes, but only 2 follow.
    EXPECT_EQ(DumpStream(test::Bytes({13, 0, 5, 1, 2})), "00000000  TDI (operand cut off)\n");
}

}  // namespace
}  // namespace quillon::fpga
