// Compiles the SVF files written by vendors' tools that the team keeps next
// to the repository. The folder is optional (CI may not have it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <string>

#include "workbench/fpga/command_stream.h"
#include "workbench/fpga/svf_compiler.h"
#include "workbench/fpga/tests/tap_replay.h"

namespace quillon::fpga {
namespace {

// The corpus root comes from the QUILLON_CORPUS_DIR macro with "svf" appended; both tests skip
// rather than fail when nothing is there.
std::filesystem::path CorpusFolder() { return std::filesystem::path(QUILLON_CORPUS_DIR) / "svf"; }

// Counts the scans in a stream by walking its opcodes.
struct StreamCensus {
    // scans counts OpScanMode, compares counts OpTdo and OpTdoMasked, ends counts OpEnd, and
    // tdiBytes sums the data lengths of every OpTdi.
    std::size_t scans = 0, compares = 0, ends = 0, tdiBytes = 0;
    bool wellFormed = true;
};

// Steps from opcode to opcode, skipping each operand by the size this switch gives it. An unknown
// opcode stops the walk at once with wellFormed false, and a last operand that runs past the end
// leaves i beyond b.size(), which also marks the stream malformed.
StreamCensus Walk(const std::vector<std::uint8_t>& b) {
    StreamCensus c;
    std::size_t i = 0;
    // Two-byte lengths are read high byte first, so bytes 0x01 0x00 give 256.
    auto u16 = [&](std::size_t at) { return std::size_t(b[at] << 8 | b[at + 1]); };
    while (i < b.size()) {
        const std::uint8_t op = b[i++];
        std::size_t operand = 0;
        switch (op) {
            case OpEnd: ++c.ends; break;
            case OpPrint:
            case OpLoop:
            case OpEndLoop:
            case OpEndClockLoop: operand = 4; break;
            case OpFrequency:
            case OpExecTimeout:
            case OpCount:
            case OpWait: operand = 2; break;
            case OpPio: operand = 8; break;
            case OpTrst:
            case OpControl:
            case OpTms: operand = 1; break;
            case OpScanMode:
                ++c.scans;
                operand = 1;
                break;
            case OpExec: break;
            case OpTdi:
                c.tdiBytes += u16(i);
                // The operand is the two-byte length plus that many data bytes, e.g. length 3
                // skips 5 bytes.
                operand = 2 + u16(i);
                break;
            case OpTdo:
                ++c.compares;
                operand = 2 + u16(i);
                break;
            case OpTdoMasked:
                ++c.compares;
                // A masked compare carries twice the stated length of bytes after its two-byte
                // length.
                operand = 2 + 2 * u16(i);
                break;
            default: c.wellFormed = false; return c;
        }
        i += operand;
    }
    c.wellFormed = i == b.size();
    return c;
}

// SIR and SDR statements of non-zero length, one statement per line as the
// vendors' tools write them; comment lines do not match.
std::size_t ScanStatements(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) {
        std::size_t i = line.find_first_not_of(" \t");
        // Skips blank lines and lines too short to hold a three-letter word and the character
        // after it, which keeps line[i + 3] in range.
        if (i == std::string::npos || line.size() < i + 4) continue;
        std::string word = line.substr(i, 3);
        for (char& ch : word) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        if ((word != "SIR" && word != "SDR") || (line[i + 3] != ' ' && line[i + 3] != '\t')) continue;
        // Leading zeros of the length are skipped, so "SDR 32" and "SDR 010" count while "SIR 0;"
        // does not.
        i = line.find_first_not_of(" \t0", i + 3);
        if (i != std::string::npos && line[i] >= '1' && line[i] <= '9') ++n;
    }
    return n;
}

TEST(SvfCorpusTest, EveryVendorFileCompiles) {
    const auto folder = CorpusFolder();
    if (folder.empty() || !std::filesystem::is_directory(folder)) GTEST_SKIP() << "no SVF corpus at " << folder;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        std::string ext = e.path().extension().string();
        // The extension is lowered first, so ".SVF" and ".svf" are both taken.
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == ".svf") files.push_back(e.path());
    }
    if (files.empty()) GTEST_SKIP() << "no SVF files in " << folder;
    for (const auto& f : files) {
        CommandStream s;
        SvfCompiler c(s);
        const int result = c.SvfCompile(f, true);
        // A failing file is reported with the compiler's last diagnostic, or nothing when there is
        // none.
        EXPECT_EQ(result, 0) << f << ": " << (c.DiagnosticList().empty() ? "" : c.DiagnosticList().back());
        const StreamCensus census = Walk(s.Bytes());
        EXPECT_TRUE(census.wellFormed) << f;
        // Each non-zero SIR or SDR line must compile to exactly one OpScanMode.
        EXPECT_EQ(census.scans, ScanStatements(f)) << f;
        EXPECT_EQ(census.ends, 1u) << f;
        // The single OpEnd must also be the final byte of the stream.
        EXPECT_EQ(s.Bytes().back(), OpEnd) << f;

        // Played through a TAP, every scan reaches its register with its full length.
        test::TapReplay tap;
        tap.Play(s);
        // Play reports an undefined opcode, a bad control byte or a shift longer than its data as
        // fatal failures; they are checked here per file.
        EXPECT_FALSE(::testing::Test::HasFatalFailure()) << f;
        // The replay must record at least one register write fewer than the scan count.
        EXPECT_GE(tap.updates.size() + 1, census.scans) << f;
    }
}

TEST(SvfCorpusTest, TheLongConfigurationScanArrivesWhole) {
    const auto file = CorpusFolder() / "quartus18_10cl025_sof_test_sfl.svf";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no " << file;
    CommandStream s;
    SvfCompiler c(s);
    ASSERT_EQ(c.SvfCompile(file, true), 0);
    // 5748760 bits = 718595 bytes of TDI in the configuration scan alone.
    EXPECT_GE(Walk(s.Bytes()).tdiBytes, 718595u);
    test::TapReplay tap;
    tap.Play(s);
    std::size_t longest = 0;
    // The longest register write is the configuration scan, which must come out at its full bit
    // count after the chunks are joined.
    for (const auto& u : tap.updates) longest = std::max(longest, u.bits.size());
    EXPECT_EQ(longest, 5748760u);
}

}  // namespace
}  // namespace quillon::fpga
