/*
 * Checks the GW1NR9 BIN-to-SVF converter from three sides: the file it writes must equal a fixture
 * frame byte for byte, its long scan must compile into a command stream that shifts the image with
 * each byte's bits reversed, and images of the wrong size or missing files must be refused with
 * one error box or a reason string and no output file left behind.
 */
#include "workbench/fpga/bin_to_svf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dialogs.h"
#include "platform/temp_dir.h"
#include "workbench/fpga/command_stream.h"
#include "workbench/fpga/svf_compiler.h"

namespace quillon::fpga {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so the CR LF line ends survive and can be compared exactly.
std::string ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A deterministic image whose first two and last bytes are pinned so that bit reversal is visible
// in the output.
std::vector<std::uint8_t> Image(std::size_t size) {
    std::vector<std::uint8_t> bin(size);
    // Truncated to 8 bits; for example i = 300 gives 9300 + 1 = 9301, which is 85 mod 256.
    for (std::size_t i = 0; i < size; ++i) bin[i] = std::uint8_t(i * 31 + (i >> 8));
    bin[0] = 0x01;         // bit 0 only: reversed 0x80
    bin[1] = 0xC0;         // reversed 0x03
    bin[size - 1] = 0x0F;  // reversed 0xF0
    return bin;
}

// The expected file: the frame fixture with CR LF line ends, the path, the
// identification word and the data line filled in.
std::string Expected(const std::vector<std::uint8_t>& bin, const std::string& binPath, const char* idcode) {
    // 2071024 bits are 258878 bytes: 244 filler bytes (488 'F' digits, leftmost, shifted last),
    // the 258574-byte image, then 60 filler bytes (120 'F' digits, rightmost, shifted first).
    std::string data = "SDR 2071024 TDI(" + std::string(488, 'F');
    static const char* hex = "0123456789ABCDEF";
    // Walks from the last byte to the first, because SVF hex writes the last-shifted byte
    // leftmost. Each byte is bit-reversed before printing, so the pinned 0x0F at the end prints as
    // "F0".
    for (std::size_t i = bin.size(); i-- > 0;) {
        std::uint8_t r = 0;
        for (int b = 0; b < 8; ++b)
            if (bin[i] & (1 << b)) r = std::uint8_t(r | (0x80 >> b));
        data += hex[r >> 4];
        data += hex[r & 15];
    }
    data += std::string(120, 'F') + ");";

    const fs::path fixture = fs::path(QUILLON_FPGA_FIXTURES) / "gw1nr9_expected.svf";
    std::istringstream frame(ReadAll(fixture));
    std::string out, line;
    while (std::getline(frame, line)) {
        // "<DATA>" must be a whole line. "<BIN>" and "<IDCODE>" are replaced at their first
        // occurrence on a line.
        if (line == "<DATA>") line = data;
        if (auto at = line.find("<BIN>"); at != std::string::npos) line.replace(at, 5, binPath);
        if (auto at = line.find("<IDCODE>"); at != std::string::npos) line.replace(at, 8, idcode);
        // getline drops the '\n', so every line, the last included, gets CR LF back.
        out += line + "\r\n";
    }
    return out;
}

using platform::TempDir;

TEST(BinToSvfTest, WritesTheConfigurationSequenceByteForByte) {
    TempDir dir;
    const auto bin = Image(kGw1nr9BinSize);
    const fs::path binPath = dir.path() / "TOP.BIN";
    std::ofstream(binPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(bin.data()), std::streamsize(bin.size()));

    const fs::path svfA = dir.path() / "TOP.SVF";
    ASSERT_TRUE(BinToSvf(binPath, svfA, 0x1100481B));
    // The expected IDCODE text is the word as 14 zero-padded hex digits.
    EXPECT_EQ(ReadAll(svfA), Expected(bin, binPath.string(), "0000001100481B"));

    const fs::path svfC = dir.path() / "TOPC.SVF";
    ASSERT_TRUE(BinToSvf(binPath, svfC, kGw1nr9IdcodeC));
    EXPECT_EQ(ReadAll(svfC), Expected(bin, binPath.string(), "0000001100581B"));
}

TEST(BinToSvfTest, TheImageIsShiftedFirstByteFirstMostSignificantBitFirst) {
    const auto bin = Image(kGw1nr9BinSize);
    CommandStream s;
    SvfCompiler c(s);
    // The compile must return 0. If it does not, the first diagnostic is printed with the failure.
    ASSERT_EQ(c.SvfCompileText(BinToSvfText(bin, "X.BIN", 0x1100481B), true), 0)
        << (c.DiagnosticList().empty() ? "" : c.DiagnosticList()[0]);
    // Find the first TDI chunk of the long scan: 9 1F FF 13 04 00.
    const auto& b = s.Bytes();
    const std::vector<std::uint8_t> head = {OpCount, 0x1F, 0xFF, OpTdi, 0x04, 0x00};
    // Matches the first such chunk; the fixed 0x1FFF and 0x0400 operands single out the long scan.
    const auto at = std::search(b.begin(), b.end(), head.begin(), head.end());
    ASSERT_NE(at, b.end());
    const auto data = at + long(head.size());
    // 60 filler bytes go first, then the image's bytes with their bits reversed.
    for (int i = 0; i < 60; ++i) ASSERT_EQ(data[i], 0xFF) << i;
    // bin[0] = 0x01 reversed is 0x80, and bin[1] = 0xC0 reversed is 0x03, so byte order and bit
    // order are both checked.
    EXPECT_EQ(data[60], 0x80);
    EXPECT_EQ(data[61], 0x03);
}

TEST(BinToSvfTest, RefusesAnImageOfTheWrongSize) {
    TempDir dir;
    // One byte short, one byte long, and empty.
    for (std::size_t size : {kGw1nr9BinSize - 1, kGw1nr9BinSize + 1, std::size_t(0)}) {
        const fs::path binPath = dir.path() / "BAD.BIN";
        // Image needs at least one byte because it writes bin[size - 1], so a 2-byte buffer is
        // made and zero bytes of it are written.
        const auto bin = Image(size == 0 ? 2 : size);
        std::ofstream(binPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bin.data()), std::streamsize(size));
        platform::RecordingMessageBoxes boxes;
        const fs::path svf = dir.path() / "BAD.SVF";
        EXPECT_FALSE(BinToSvf(binPath, svf, 0x1100481B, &boxes)) << size;
        // A refused image must not leave a partial SVF.
        EXPECT_FALSE(fs::exists(svf));
        const auto shown = boxes.boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].kind, platform::BoxKind::Error);
        EXPECT_EQ(shown[0].buttons, platform::Buttons::Yes);
        EXPECT_EQ(shown[0].text, "编程文件错: " + binPath.string());
    }
    platform::RecordingMessageBoxes boxes;
    // A missing file is refused the same way, with exactly one box.
    EXPECT_FALSE(BinToSvf(dir.path() / "NONE.BIN", dir.path() / "NONE.SVF", 0, &boxes));
    EXPECT_EQ(boxes.boxes().size(), 1u);
}

// Why a file was refused, in words: the size it has against the size it needs.
TEST(BinToSvfTest, SaysWhyAFileWasRefused) {
    TempDir dir;
    const fs::path svf = dir.path() / "OUT.SVF";
    struct Case {
        std::size_t size;
        const char* holds;
    } cases[] = {{kGw1nr9BinSize - 1, "258573"}, {0, "0"}, {0x100000 + 5, "1048581"}};
    for (const auto& c : cases) {
        const fs::path bin = dir.path() / ("S" + std::to_string(c.size) + ".BIN");
        std::ofstream(bin, std::ios::binary) << std::string(c.size, '\x11');
        std::string reason;
        // Without a message-box sink, the refusal is reported only through the reason string.
        EXPECT_FALSE(BinToSvf(bin, svf, 0x1100481B, nullptr, &reason));
        EXPECT_EQ(reason,
                  bin.string() + " holds " + c.holds + " bytes; a GW1NR9 configuration BIN holds exactly 258574 bytes");
    }
    std::string reason;
    EXPECT_FALSE(BinToSvf(dir.path() / "NONE.BIN", svf, 0, nullptr, &reason));
    EXPECT_EQ(reason, "cannot read " + (dir.path() / "NONE.BIN").string());
    EXPECT_FALSE(fs::exists(svf));
}

}  // namespace
}  // namespace quillon::fpga
