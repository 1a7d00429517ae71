/*
 * Reads, writes and exports mode files. EncodeModeFile lays a ModeData out as a zero-filled fixed
 * block: magic text, a 0x1A byte, then little-endian fields and element records. DecodeModeFile
 * reverses this after checking length and header, and ReadModeFile and WriteModeFile add the file
 * I/O. LoadMode copies decoded data into the PanelModel with clock indices and elements made safe.
 * AppendModeExport adds the loaded panel's image as a text block to ModeFile.C beside the mode
 * file, with ModeToken as its first entry.
 */
#include "workbench/panel/mode_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/codepage.h"
#include "platform/files.h"

namespace quillon::panel {

namespace fs = std::filesystem;

namespace {

// Low byte first: 0x12345678 is written as 78 56 34 12.
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const std::vector<uint8_t>& in, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
    return v;
}

// The 22-byte magic is followed by 0x1A at 22 and the total size at 23. Flags and both clocks then
// take four bytes each, and the element records start at 39.
constexpr size_t kFlagsAt = 27;
constexpr size_t kClock0At = 31;
constexpr size_t kClock1At = 35;
constexpr size_t kElementsAt = 39;

std::string Values(const PanelImage& img, int first, int count) {
    std::string s;
    // Every value, the last included, is followed by a comma: values 1 and 0 give "1,0,".
    for (int i = first; i < first + count; ++i) s += std::to_string(img[i]) + ",";
    return s;
}

std::string Right2(int n) {
    std::string s = std::to_string(n);
    // Right-aligns to two columns: 7 becomes " 7", 13 stays "13".
    return s.size() < 2 ? std::string(2 - s.size(), ' ') + s : s;
}

}  // namespace

ModeData ModeOf(const PanelModel& model) {
    ModeData m;
    m.DeviceFlags = model.DeviceFlags;
    m.Clock0Index = model.Clock0Index;
    m.Clock1Index = model.Clock1Index;
    m.Elements = model.PanelElements();
    return m;
}

std::vector<uint8_t> EncodeModeFile(const ModeData& mode) {
    // Zero-filled, so any byte not written below reads back as 0.
    std::vector<uint8_t> out(kModeFileBytes, 0);
    std::copy(kModeFileMagic.begin(), kModeFileMagic.end(), out.begin());
    out[kModeFileMagic.size()] = 0x1A;
    // The stored size is written here, but DecodeModeFile never checks it.
    PutU32(out, 23, static_cast<uint32_t>(kModeFileBytes));
    PutU32(out, kFlagsAt, mode.DeviceFlags);
    PutU32(out, kClock0At, static_cast<uint32_t>(mode.Clock0Index));
    PutU32(out, kClock1At, static_cast<uint32_t>(mode.Clock1Index));
    for (int i = 0; i < kElementCount; ++i) {
        ElementBytes b = EncodeElement(mode.Elements[i]);
        std::copy(b.begin(), b.end(), out.begin() + kElementsAt + kRecordBytes * i);
    }
    return out;
}

ModeRead DecodeModeFile(const std::vector<uint8_t>& bytes, const std::string& shownPath) {
    ModeRead r;
    // Longer inputs are accepted; only the first kModeFileBytes are decoded.
    if (bytes.size() < kModeFileBytes) {
        r.error = "模式文件 " + shownPath + " 不完整: 只有 " + std::to_string(bytes.size()) + " 字节, 应为 " +
            std::to_string(kModeFileBytes) + " 字节!";
        return r;
    }
    bool headerOk =
        std::equal(kModeFileMagic.begin(), kModeFileMagic.end(), bytes.begin()) && bytes[kModeFileMagic.size()] == 0x1A;
    if (!headerOk) {
        r.error = "文件 " + shownPath + " 不是QUILLON模式文件!";
        return r;
    }
    ModeData m;
    m.DeviceFlags = GetU32(bytes, kFlagsAt);
    // The cast brings a stored negative index back negative; LoadMode then replaces it.
    m.Clock0Index = static_cast<int32_t>(GetU32(bytes, kClock0At));
    m.Clock1Index = static_cast<int32_t>(GetU32(bytes, kClock1At));
    for (int i = 0; i < kElementCount; ++i) {
        ElementBytes b;
        std::copy_n(bytes.begin() + kElementsAt + kRecordBytes * i, kRecordBytes, b.begin());
        m.Elements[i] = DecodeElement(b);
    }
    r.mode = std::move(m);
    return r;
}

ModeRead ReadModeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ModeRead r;
        r.error = "无法读取模式文件 " + path.string() + "!";
        return r;
    }
    // Reading up to 4096 bytes lets a longer file decode and a short one report its real length.
    std::vector<uint8_t> bytes(kModeFileReadLimit);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer sets eofbit and failbit, so only bad() counts as a read
    // error; gcount then gives the bytes actually read.
    if (in.bad()) {
        ModeRead r;
        r.error = "无法读取模式文件 " + path.string() + "!";
        return r;
    }
    bytes.resize(static_cast<size_t>(in.gcount()));
    return DecodeModeFile(bytes, path.string());
}

std::optional<std::string> WriteModeFile(const ModeData& mode, const fs::path& path) {
    if (!platform::WriteFileAtomically(path, EncodeModeFile(mode))) return "无法保存模式文件 " + path.string() + "!";
    return std::nullopt;
}

void LoadMode(PanelModel& model, const ModeData& mode) {
    model.ResetPanel();
    model.DeviceFlags = mode.DeviceFlags;
    // Indexes 0 through 10 are kept; anything else, such as -1 or 11, becomes kDefaultClockIndex.
    auto clock = [](int index) { return index >= 0 && index <= 10 ? index : kDefaultClockIndex; };
    model.Clock0Index = clock(mode.Clock0Index);
    model.Clock1Index = clock(mode.Clock1Index);
    // Model elements are numbered from 1 and ModeData's array from 0; Sanitize gets the 1-based
    // number.
    for (int i = 1; i <= kElementCount; ++i) {
        PanelElement e = mode.Elements[i - 1];
        PanelModel::Sanitize(i, e);
        model.Element(i) = std::move(e);
    }
}

std::string ModeToken(std::string_view fileName) {
    // Characters, not bytes: a name may be Chinese.
    std::vector<std::string> chars;
    // Takes at most three characters, each a lead byte plus the 10xxxxxx continuation bytes after
    // it.
    for (size_t i = 0; i < fileName.size() && chars.size() < 3;) {
        size_t n = 1;
        while (i + n < fileName.size() && (static_cast<unsigned char>(fileName[i + n]) & 0xC0) == 0x80) ++n;
        chars.emplace_back(fileName.substr(i, n));
        i += n;
    }
    // "M12.MOD" gives "12", "M5.MOD" gives "05", "MA" gives "A" and a one-character name gives "".
    if (chars.size() < 2) return "";
    if (chars.size() == 2) return chars[1];
    if (chars[2] == ".") return "0" + chars[1];
    return chars[1] + chars[2];
}

std::string ExportModeBlock(const PanelImage& img, std::string_view token) {
    const std::string nl = "\r\n";
    std::string s;
    s += "{" + nl;
    // The token takes the first entry. Image index 0 is not written, and indexes 1 through 198
    // follow in order.
    s += "   " + std::string(token) + ",  // mode  " + nl;
    s += "   " + std::to_string(img[1]) + ",  // DEVENL" + nl;
    s += "   " + std::to_string(img[2]) + ",  // DEVENH" + nl;
    s += "   " + std::to_string(img[3]) + ",  // Clock0" + nl;
    s += "   " + std::to_string(img[4]) + ",  // Clock1" + nl;
    s += "   " + Values(img, 5, 14) + "  // Key Type K0..K9, K10..K13" + nl;
    // Fourteen keys, four values each, from index 19; key 13 is at 71 to 74.
    for (int k = 0; k < 14; ++k) s += "  " + Values(img, 19 + 4 * k, 4) + "  // Key" + Right2(k) + nl;
    s += "  " + Values(img, 75, 10) + "   // LEDG0..LEDG9" + nl;
    s += "  " + Values(img, 85, 10) + "   // LEDY0..LEDY9" + nl;
    s += "  " + Values(img, 95, 10) + "   // LEDR0..LEDR9" + nl;
    s += "  " + Values(img, 105, 4) + "   // LEDCLK0, LEDCLK1, LEDRESET, LEDMODE" + nl;
    s += "  " + Values(img, 109, 10) + "   // LED80..LED89 Type" + nl;
    // Ten displays, eight values each, from index 119 to 198.
    for (int d = 0; d < 10; ++d) s += "  " + Values(img, 119 + 8 * d, 8) + "  // LED" + Right2(d) + nl;
    s += "}," + nl;
    return s;
}

bool AppendModeExport(const PanelModel& model, const fs::path& modeFile) {
    fs::path target = modeFile.parent_path() / "ModeFile.C";
    // The token is converted to code page 936, while the rest of the block is plain ASCII.
    std::string token = platform::Utf8ToGbkLossy(ModeToken(modeFile.filename().string()));
    std::string content;
    {
        std::ifstream in(target, std::ios::binary);
        // A missing file reads as empty, so the first export creates it.
        if (in) content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        else if (fs::exists(target)) return false;  // there but unreadable: do not overwrite it
    }
    content += ExportModeBlock(model.BuildPanelImage(), token);
    // The whole file is rewritten in one atomic step: old content plus the new block.
    return platform::WriteFileAtomically(target, std::vector<uint8_t>(content.begin(), content.end()));
}

}  // namespace quillon::panel
