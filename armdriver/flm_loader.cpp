#include "armdriver/flm_loader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace quillon::arm {

namespace {
constexpr const char* kNames[kFlmNameCount] = {
    "Blk1Exist",   "Polling",         "Init",
    "UnInit",      "LockSector",      "UnlockSector",
    "EraseChip",   "EraseSectorBlk1", "EraseSectorBlk0",
    "EraseSector", "ProgramPageBlk1", "ProgramPageBlk0",
    "ProgramPage", "CheckPattern",    "BreakPoint",
    "FlashCfg",    "FlashDevice",     "fsr",
    "base_adr",
};

constexpr std::uint32_t kShtProgbits = 1, kShtSymtab = 2, kShtStrtab = 3;
constexpr std::uint32_t kShfAlloc = 2;
constexpr std::size_t kElfHeaderSize = 52, kSectionHeaderSize = 40, kSymbolSize = 16;
// What the RAM must hold beyond the code and a page: stop word, static data and the stack.
constexpr std::uint32_t kRamReserve = 356;

// Little-endian reads that the caller has bounds-checked.
std::uint16_t Le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// [offset, offset + size) lies inside a file of `length` bytes.
bool Inside(std::uint64_t offset, std::uint64_t size, std::size_t length) {
    return offset <= length && size <= length - offset;
}

struct SectionHeader {
    std::uint32_t name, type, flags, address, offset, size, link, info, align, entsize;
};

std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
    return parts;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string JoinSystem(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (a.back() == '\\' || a.back() == '/') return a + b;
    return a + "\\" + b;
}
}  // namespace

const char* FlmNameText(FlmName n) { return kNames[int(n)]; }

int FlashAlgorithm::LoadFile(const std::string& path, std::uint32_t ramSize) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return kFlmCannotOpen;
    in.seekg(0, std::ios::end);
    std::streamoff length = in.tellg();
    if (length < 0) return kFlmCannotRead;
    if (length <= 51) return kFlmTooSmall;
    // More than any algorithm needs: refuse before reading a huge file into memory.
    if (length > (64 << 20)) return kFlmTooLarge;
    in.seekg(0);
    std::vector<std::uint8_t> file(static_cast<std::size_t>(length));
    // At most 64 MiB (checked above): fits a 32-bit build's streamsize.
    if (!in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(length))) return kFlmCannotRead;
    return LoadBytes(file, ramSize);
}

int FlashAlgorithm::LoadBytes(const std::vector<std::uint8_t>& file, std::uint32_t ramSize) {
    const std::size_t n = file.size();
    if (n <= 51) return kFlmTooSmall;
    const std::uint8_t* f = file.data();
    if (std::memcmp(f,
                    "\x7F"
                    "ELF",
                    4) != 0 ||
        f[4] != 1 || (f[5] != 1 && f[5] != 2))
        return kFlmBadHeader;
    if (Le16(f + 16) != 2) return kFlmNotExecutable;
    if (Le16(f + 18) != 40) return kFlmNotArm;
    std::uint32_t phoff = Le32(f + 28), shoff = Le32(f + 32);
    std::uint16_t phentsize = Le16(f + 42), phnum = Le16(f + 44), shentsize = Le16(f + 46), shnum = Le16(f + 48),
                  shstrndx = Le16(f + 50);
    if (phnum >= 101 || shnum >= 201) return kFlmTooLarge;
    // The tables themselves must lie inside the file.
    if (phnum && (phentsize < 32 || !Inside(phoff, std::uint64_t(phnum) * phentsize, n))) return kFlmBadHeader;
    if (shnum && (shentsize < kSectionHeaderSize || !Inside(shoff, std::uint64_t(shnum) * shentsize, n)))
        return kFlmBadHeader;
    std::vector<SectionHeader> sections(shnum);
    for (std::size_t i = 0; i < shnum; ++i) {
        const std::uint8_t* s = f + shoff + i * shentsize;
        sections[i] = {Le32(s),      Le32(s + 4),  Le32(s + 8),  Le32(s + 12), Le32(s + 16),
                       Le32(s + 20), Le32(s + 24), Le32(s + 28), Le32(s + 32), Le32(s + 36)};
    }
    // Every program header's data, and every section that holds file data, lies inside the file.
    for (std::size_t i = 0; i < phnum; ++i) {
        const std::uint8_t* p = f + phoff + i * phentsize;
        if (!Inside(Le32(p + 4), Le32(p + 16), n)) return kFlmBadHeader;
    }
    for (const auto& s : sections) {
        if (s.type == 0 || s.type == 8) continue;  // SHT_NULL, SHT_NOBITS
        if (!Inside(s.offset, s.size, n)) return kFlmBadHeader;
    }

    image_.fill(0);
    std::array<bool, kAlgorithmImageSize> used{};
    offsets_.fill(-1);
    sizes_.fill(0);
    device_ = {};

    // Names: the string table that is not the section-name table. A symbol's
    // name is read where its name offset points, so that a linker which
    // shares string tails ("Init" inside "UnInit") is understood too.
    const SectionHeader* strtab = nullptr;
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (sections[i].type == kShtStrtab && i != shstrndx) {
            strtab = &sections[i];
            break;
        }
    if (!strtab) return kFlmNoNames;
    auto nameIs = [&](std::uint32_t at, const char* name) {
        std::size_t len = std::strlen(name);
        return at < strtab->size && len < strtab->size - at && std::memcmp(f + strtab->offset + at, name, len + 1) == 0;
    };
    bool anySymbol = false;
    for (const auto& s : sections) {
        if (s.type != kShtSymtab) continue;
        for (std::uint32_t at = 0; at + kSymbolSize <= s.size; at += kSymbolSize) {
            const std::uint8_t* sym = f + s.offset + at;
            std::uint32_t name = Le32(sym);
            for (int k = 0; k < kFlmNameCount; ++k) {
                if (nameIs(name, kNames[k])) {
                    offsets_[std::size_t(k)] = Le32(sym + 4);
                    sizes_[std::size_t(k)] = Le32(sym + 8);
                    anySymbol = true;
                }
            }
        }
        break;
    }
    if (!anySymbol) return kFlmNoNames;

    bool copied = false;
    for (const auto& s : sections) {
        if (s.type != kShtProgbits || !(s.flags & kShfAlloc)) continue;
        if (!Inside(s.address, s.size, kAlgorithmImageSize)) return kFlmNoCode;
        std::memcpy(image_.data() + s.address, f + s.offset, s.size);
        std::fill_n(used.begin() + s.address, s.size, true);
        copied = copied || s.size > 0;
    }
    if (!copied) return kFlmNoCode;

    if (HasDevice()) {
        std::int64_t at = Offset(FlmName::FlashDevice);
        if (at < 0 || !Inside(std::uint64_t(at), kDeviceRecordSize, kAlgorithmImageSize)) return kFlmNoCode;
        const std::uint8_t* d = image_.data() + at;
        device_.version = Le16(d);
        device_.name.assign(reinterpret_cast<const char*>(d + 2), strnlen(reinterpret_cast<const char*>(d + 2), 128));
        device_.type = Le16(d + 130);
        device_.address = Le32(d + 132);
        device_.size = Le32(d + 136);
        device_.pageSize = Le32(d + 140);
        device_.reserved = Le32(d + 144);
        device_.erasedValue = d[148];
        device_.programTimeoutMs = Le32(d + 152);
        device_.eraseTimeoutMs = Le32(d + 156);
        for (std::size_t k = 0; k < kMaxSectorEntries; ++k) {
            std::uint32_t size = Le32(d + 160 + 8 * k), offset = Le32(d + 164 + 8 * k);
            if (size == 0xFFFFFFFFu) break;
            device_.sectors.push_back({size, offset});
        }
        std::uint64_t end =
            std::min<std::uint64_t>(std::uint64_t(at) + sizes_[std::size_t(FlmName::FlashDevice)], kAlgorithmImageSize);
        // Below kAlgorithmImageSize, so an index of a 32-bit build too.
        for (std::uint64_t i = std::uint64_t(at); i < end; ++i) used[static_cast<std::size_t>(i)] = false;
    }

    codeEnd_ = 0;
    for (std::size_t i = kAlgorithmImageSize; i-- > 0;)
        if (used[i]) {
            codeEnd_ = std::uint32_t(i);
            break;
        }
    if (std::uint64_t(ramSize) < std::uint64_t(codeEnd_) + device_.pageSize + kRamReserve) return kFlmTooLarge;
    stop_ = (codeEnd_ + 32) & ~3u;
    offsets_[std::size_t(FlmName::BreakPoint)] = stop_;
    return kFlmGood;
}

std::vector<std::uint8_t> FlashAlgorithm::RamImage() const {
    std::vector<std::uint8_t> ram(image_.begin(),
                                  image_.begin() + std::min<std::size_t>(stop_ + 4, kAlgorithmImageSize));
    if (ram.size() == std::size_t(stop_) + 4) {
        // BKPT #0, then b . in case the core steps past it.
        ram[stop_] = 0x00;
        ram[stop_ + 1] = 0xBE;
        ram[stop_ + 2] = 0xFE;
        ram[stop_ + 3] = 0xE7;
    }
    return ram;
}

bool FlashAlgorithm::BuildSectors(std::uint32_t slotOffset, std::vector<Sector>& out) const {
    out.clear();
    const auto& s = device_.sectors;
    for (std::size_t k = 0; k < s.size(); ++k) {
        std::uint64_t from = s[k].offset;
        std::uint64_t to = k + 1 < s.size() ? s[k + 1].offset : device_.size;
        if (s[k].size == 0) {
            if (from < to) return false;  // a table that never advances
            continue;
        }
        for (std::uint64_t a = from; a < to; a += s[k].size) {
            if (out.size() >= kMaxSectors) return false;
            std::uint32_t start = device_.address + slotOffset + std::uint32_t(a);
            out.push_back({true, false, start, start + s[k].size - 1});
        }
    }
    return true;
}

std::string AlgorithmFileName(const AlgorithmSlot& slot) {
    std::string upper = slot.fileName;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper.find(".FL") == std::string::npos ? slot.fileName + ".FLM" : slot.fileName;
}

std::string AlgorithmDisplayPath(const AlgorithmSlot& slot, const DriverOptions& options) {
    return JoinSystem(options.algorithmDir, AlgorithmFileName(slot));
}

std::string AlgorithmNativePath(const AlgorithmSlot& slot, const DriverOptions& options) {
    std::string file = AlgorithmFileName(slot);
    if (slot.packPath.empty()) return NativePath(JoinSystem(options.algorithmDir, file));
    // The installation root is two folders above the algorithm directory (<root>\ARM\Flash).
    auto parts = SplitPath(options.algorithmDir);
    while (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    std::string root;
    for (std::size_t i = 0; i + 2 < parts.size(); ++i) root += (i ? "\\" : "") + parts[i];
    // vendor.pack.1.2.3 -> vendor\pack\1.2.3: every dot but the last two becomes a folder break.
    std::string pack = options.packId;
    std::size_t dots = std::size_t(std::count(pack.begin(), pack.end(), '.'));
    for (std::size_t i = 0, seen = 0; i < pack.size(); ++i) {
        if (pack[i] != '.') continue;
        if (seen + 2 < dots) pack[i] = '\\';
        ++seen;
    }
    std::string path = root + "\\ARM\\Pack\\" + pack + "\\" + slot.packPath + "\\" + file;
    return NativePath(path);
}

std::string NativePath(const std::string& path) {
    auto parts = SplitPath(path);
    std::filesystem::path p;
    bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
    if (absolute) p = "/";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].empty()) continue;
        p /= parts[i];
    }
    std::error_code ec;
    if (!std::filesystem::exists(p, ec) && p.has_parent_path()) {
        // A project written on another system may spell the file's case differently.
        for (const auto& e : std::filesystem::directory_iterator(p.parent_path(), ec)) {
            if (EqualNoCase(e.path().filename().string(), p.filename().string())) return e.path().string();
        }
    }
    return p.string();
}

}  // namespace quillon::arm
