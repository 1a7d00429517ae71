#include "workbench/fpga/bin_to_svf.h"

#include <cstdio>
#include <fstream>

#include "platform/dialogs.h"
#include "platform/files.h"

namespace quillon::fpga {

namespace {

constexpr std::size_t kReadLimit = 0x100000;
const char* const kHex = "0123456789ABCDEF";

std::uint8_t Reverse(std::uint8_t b) {
    b = std::uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = std::uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = std::uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

}  // namespace

std::string BinToSvfText(const std::vector<std::uint8_t>& bin, const std::string& binPathText, std::uint32_t idcode) {
    std::string s;
    s.reserve(bin.size() * 2 + 4096);
    auto line = [&](const std::string& text) {
        s += text;
        s += "\r\n";
    };
    auto pair = [&](const char* a, const char* b) {
        line(a);
        line(b);
    };
    const char* const run6 = "RUNTEST 6 TCK;";
    line("! Convert from " + binPathText);
    line("ENDDR IDLE;");
    line("ENDIR IDLE;");
    line("STATE IDLE;");
    line("SIR 8 TDI(11);");
    line(run6);
    char check[64];
    std::snprintf(check, sizeof check, "SDR 52 TDI(00000000000000) TDO(000000%08X);",
                  static_cast<unsigned>(idcode == kGw1nr9IdcodeC ? kGw1nr9.Idcodes[1] : kGw1nr9.Idcodes[0]));
    line(check);
    line(run6);
    pair("SIR 8 TDI(41);", run6);
    pair("SDR 52 TDI(00000000000000) TDO(00000000019020) MASK(00000000000000);", run6);
    pair("SIR 8 TDI(11);", run6);
    pair("SIR 8 TDI(15);", run6);
    pair("SIR 8 TDI(05);", run6);
    pair("SIR 8 TDI(02);", "RUNTEST 12006 TCK;");
    pair("SIR 8 TDI(09);", run6);
    pair("SIR 8 TDI(02);", run6);
    pair("SIR 8 TDI(3A);", run6);
    pair("SIR 8 TDI(02);", run6);
    pair("! Wait 100ms", "WAIT 100;");
    pair("SIR 8 TDI(15);", run6);
    pair("SIR 8 TDI(12);", run6);
    pair("SIR 8 TDI(17);", run6);
    // Vectors shift from their right end: the trailing filler goes in first,
    // then the image from its first byte, each byte most significant bit first.
    s += "SDR 2071024 TDI(";
    for (int i = 0; i < 244; ++i) s += "FF";
    for (std::size_t i = bin.size(); i-- > 0;) {
        const std::uint8_t b = Reverse(bin[i]);
        s += kHex[b >> 4];
        s += kHex[b & 15];
    }
    for (int i = 0; i < 60; ++i) s += "FF";
    s += ");\r\n";
    line(run6);
    pair("SIR 8 TDI(3A);", run6);
    pair("SIR 8 TDI(02);", run6);
    pair("! Wait 1000ms", "WAIT 1000;");
    pair("SIR 8 TDI(13);", run6);
    pair("SDR 52 TDI(00000000000000);", run6);
    pair("SIR 8 TDI(41);", run6);
    pair("SDR 52 TDI(00000000000000) TDO(00000000019020) MASK(00000000019020);", run6);
    return s;
}

bool BinToSvf(const std::filesystem::path& binPath, const std::filesystem::path& svfPath, std::uint32_t idcode,
              platform::MessageBoxes* boxes, std::string* reason) {
    auto why = [reason](const std::string& text) {
        if (reason) *reason = text;
    };
    std::vector<std::uint8_t> bin(kReadLimit);
    std::size_t got = 0;
    bool readable = false;
    {
        std::ifstream f(binPath, std::ios::binary);
        if (f) {
            readable = true;
            f.read(reinterpret_cast<char*>(bin.data()), std::streamsize(bin.size()));
            got = std::size_t(f.gcount());
        }
    }
    bin.resize(got);
    if (got != kGw1nr9BinSize) {
        if (boxes)
            boxes->Show(platform::BoxKind::Error, "Error", "编程文件错: " + binPath.string(), platform::Buttons::Yes);
        // Only the first MiB is read; the size on disk tells how far off a larger file is.
        std::error_code ec;
        const auto onDisk = std::filesystem::file_size(binPath, ec);
        const std::size_t size = ec ? got : std::size_t(onDisk);
        why(readable ? binPath.string() + " holds " + std::to_string(size) + " bytes; a " + std::string(kGw1nr9.Name) +
                    " configuration BIN holds exactly " + std::to_string(kGw1nr9BinSize) + " bytes"
                     : "cannot read " + binPath.string());
        return false;
    }
    const std::string text = BinToSvfText(bin, binPath.string(), idcode);
    if (!platform::WriteFileAtomically(svfPath, std::vector<std::uint8_t>(text.begin(), text.end()))) {
        why("cannot write " + svfPath.string());
        return false;
    }
    return true;
}

}  // namespace quillon::fpga
