/*
 * Converts a desktop record to and from a fixed binary layout and saves or loads it as a file. The
 * layout is 22 header bytes, 0x1A at byte 22, the total size at 23–26, device class at 27,
 * analyzer mode at 28, name length n at 29–32, the GBK name from 33, the experiment number at 33+n
 * and the Verilog flag at 37+n. Integers are little-endian. Decoding reads bytes past the end as
 * zero, so a short file yields zero fields.
 */
#include "workbench/shell/desktop_file.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/codepage.h"
#include "platform/files.h"

namespace quillon::workbench {

namespace {

constexpr char kHeader[] = "Tarn QUILLON Desk File";
constexpr std::size_t kMaxRead = 4096;

void PutLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t GetLe32(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v = 0;
    // Reads from the highest byte down so the first byte ends up lowest: bytes 01 02 03 04 give
    // 0x04030201.
    for (int i = 3; i >= 0; --i) {
        std::size_t k = at + static_cast<std::size_t>(i);
        v = (v << 8) | (k < b.size() ? b[k] : 0);
    }
    return v;
}

std::uint8_t GetByte(const std::vector<std::uint8_t>& b, std::size_t at) { return at < b.size() ? b[at] : 0; }

}  // namespace

std::vector<std::uint8_t> EncodeDesktop(const DesktopRecord& r) {
    std::string name = platform::Utf8ToGbkLossy(r.ModeFileName);
    if (name.size() > 255) name.resize(255);
    // For a 2-byte name the buffer is 43 bytes, with the number at 35–38, the flag at 39 and the
    // remaining bytes left zero.
    std::vector<std::uint8_t> b(37 + name.size() + 4, 0);
    std::memcpy(b.data(), kHeader, 22);
    b[22] = 0x1A;
    b[27] = static_cast<std::uint8_t>(r.DeviceClass);
    // Modes above 1 are stored as 0. DeviceClass is stored as given, but decoding turns any value
    // above 1 into 0.
    b[28] = static_cast<std::uint8_t>(r.AnalyzerMode > 1 ? 0 : r.AnalyzerMode);
    PutLe32(b, 29, static_cast<std::uint32_t>(name.size()));
    std::memcpy(b.data() + 33, name.data(), name.size());
    PutLe32(b, 33 + name.size(), static_cast<std::uint32_t>(r.ExperimentNumber));
    b[37 + name.size()] = r.UseVerilog;
    PutLe32(b, 23, static_cast<std::uint32_t>(b.size()));
    return b;
}

DesktopRecord DecodeDesktop(const std::vector<std::uint8_t>& bytes) {
    DesktopRecord r;
    r.DeviceClass = GetByte(bytes, 27) > 1 ? 0 : GetByte(bytes, 27);
    r.AnalyzerMode = GetByte(bytes, 28) > 1 ? 0 : GetByte(bytes, 28);
    auto n = static_cast<std::int32_t>(GetLe32(bytes, 29));
    std::size_t next = 33;
    // A stored length outside 1–255 skips the name, and the experiment number is then read at
    // offset 33.
    if (n > 0 && n < 256) {
        std::string name;
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) name += static_cast<char>(GetByte(bytes, 33 + i));
        // The name stops at its first NUL byte even when the stored length is longer.
        if (auto z = name.find('\0'); z != std::string::npos) name.resize(z);
        r.ModeFileName = platform::GbkToUtf8Lossy(name);
        next = 33 + static_cast<std::size_t>(n);
    }
    r.ExperimentNumber = static_cast<std::int32_t>(GetLe32(bytes, next));
    r.UseVerilog = GetByte(bytes, next + 4);
    return r;
}

bool SaveDSK(const std::filesystem::path& file, const DesktopRecord& record) {
    return platform::WriteFileAtomically(file, EncodeDesktop(record));
}

std::optional<DesktopRecord> LoadDSK(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // 4096 bytes covers the largest encoding, which is 296 bytes for a 255-byte name.
    std::vector<std::uint8_t> bytes(kMaxRead);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return DecodeDesktop(bytes);
}

}  // namespace quillon::workbench
