/*
 * Turns a program file into sorted runs of consecutive addresses, each with its bytes, for a
 * download. ReadProgramFile chooses the reader: a trailing @ADDRESS loads the file as raw bytes at
 * that address, a file that starts with the ELF magic is read through its loadable program
 * headers, and a .hex or .ihex name or a leading ':' selects Intel HEX. Each reader adds pieces to
 * a ByteMap keyed by start address, and Merge flattens them into single bytes before cutting them
 * into contiguous ranges. Every failure sets a message that names the file and returns false.
 */
#include "tools/quill-host/program_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace quillon::host {

namespace {

// Reads the whole file as bytes; an empty file gives an empty vector and still succeeds.
bool ReadAll(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Little-endian reads; Le32 joins two Le16 halves, the higher one shifted 16 bits.
std::uint32_t Le16(const std::uint8_t* p) { return std::uint32_t(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// Bytes by address; later bytes replace earlier ones.
using ByteMap = std::map<std::uint32_t, std::vector<std::uint8_t>>;

void Add(ByteMap& m, std::uint32_t at, const std::uint8_t* data, std::size_t n) {
    // A zero length adds nothing, so no empty entry is created. Pieces with the same start address
    // are joined end to end.
    if (n) m[at].insert(m[at].end(), data, data + n);
}

std::vector<ProgramRange> Merge(const ByteMap& m) {
    // Flatten into single bytes first so that overlapping pieces resolve in order.
    std::map<std::uint64_t, std::uint8_t> bytes;
    // The keys are 64 bits wide so that at + i cannot wrap. Pieces are visited in start-address
    // order, so where they overlap, the bytes of a piece that starts higher replace those of one
    // that starts lower.
    for (const auto& [at, data] : m)
        for (std::size_t i = 0; i < data.size(); ++i) bytes[std::uint64_t(at) + i] = data[i];
    std::vector<ProgramRange> out;
    // No byte address below 2^32 equals ~0, so the first byte always opens a range. Bytes at
    // 0x100, 0x101 and 0x200 give {0x100: 2 bytes} and {0x200: 1 byte}.
    std::uint64_t next = ~0ull;
    for (const auto& [a, b] : bytes) {
        if (out.empty() || a != next) out.push_back({std::uint32_t(a), {}});
        out.back().data.push_back(b);
        next = a + 1;
    }
    return out;
}

bool ReadElf(const std::string& path, const std::vector<std::uint8_t>& f, ByteMap& m, std::string& error) {
    auto bad = [&](const char* why) {
        error = path + ": " + why;
        return false;
    };
    // 52 bytes is the size of a 32-bit ELF header; byte 4 is the class (1 for 32-bit) and byte 5
    // the data encoding (1 for little-endian).
    if (f.size() < 52 || f[4] != 1 || f[5] != 1) return bad("not a 32-bit little-endian ELF file");
    // e_phoff, e_phentsize and e_phnum at their ELF32 header offsets.
    std::uint32_t phoff = Le32(&f[28]), phentsize = Le16(&f[42]), phnum = Le16(&f[44]);
    // The product is taken in 64 bits so a large count cannot overflow past the check. An entry
    // size of at least 32 keeps every field read below inside each entry.
    if (phnum && (phentsize < 32 || phoff > f.size() || std::uint64_t(phnum) * phentsize > f.size() - phoff))
        return bad("program headers lie outside the file");
    for (std::uint32_t i = 0; i < phnum; ++i) {
        const std::uint8_t* p = &f[phoff + std::size_t(i) * phentsize];
        if (Le32(p) != 1) continue;  // PT_LOAD
        // p_offset, p_paddr and p_filesz; only the file bytes are downloaded, so memory beyond
        // p_filesz, such as .bss, is left out.
        std::uint32_t offset = Le32(p + 4), paddr = Le32(p + 12), filesz = Le32(p + 16);
        if (filesz == 0) continue;
        if (offset > f.size() || filesz > f.size() - offset) return bad("a segment lies outside the file");
        // The segment's end may reach 2^32 but may not pass it, so Merge's addresses fit in 32
        // bits.
        if (std::uint64_t(paddr) + filesz > 0x100000000ull) return bad("a segment runs past the address space");
        // The load address: initialised data is stored where the start-up copies it from.
        Add(m, paddr, &f[offset], filesz);
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Lower-case hex digits are accepted as well.
    c = char(std::toupper(static_cast<unsigned char>(c)));
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ReadHex(const std::string& path, const std::vector<std::uint8_t>& f, ByteMap& m, std::string& error) {
    std::istringstream in(std::string(f.begin(), f.end()));
    std::uint32_t base = 0;
    int lineNo = 0;
    bool ended = false;
    for (std::string line; std::getline(in, line);) {
        ++lineNo;
        // Trailing blanks and CR are trimmed, so files with CRLF line ends read the same.
        while (!line.empty() && (line.back() == '\r' || std::isspace(static_cast<unsigned char>(line.back()))))
            line.pop_back();
        if (line.empty()) continue;
        auto bad = [&](const char* why) {
            error = path + ":" + std::to_string(lineNo) + ": " + why;
            return false;
        };
        // A record is ':' plus at least ten digits (count, two address bytes, type and checksum),
        // and the total length must be odd so the digits pair up.
        if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0) return bad("not an Intel HEX record");
        std::vector<std::uint8_t> rec;
        for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
            int hi = HexDigit(line[i]), lo = HexDigit(line[i + 1]);
            if (hi < 0 || lo < 0) return bad("not a hexadecimal digit");
            rec.push_back(std::uint8_t(hi << 4 | lo));
        }
        std::uint8_t sum = 0;
        for (auto b : rec) sum = std::uint8_t(sum + b);
        // All bytes of a record, its checksum included, must add to 0 modulo 256.
        if (sum != 0) return bad("checksum error");
        std::size_t n = rec[0];
        // n data bytes plus the count, two address bytes, the type and the checksum.
        if (rec.size() != n + 5) return bad("record length does not match");
        std::uint32_t offset = std::uint32_t(rec[1] << 8 | rec[2]);
        switch (rec[3]) {
            case 0: Add(m, base + offset, &rec[4], n); break;
            case 1: ended = true; break;
            case 2:
                if (n != 2) return bad("bad segment address record");
                // Type 2 gives a segment base of the value times 16, so 0x1000 gives 0x10000.
                base = std::uint32_t(rec[4] << 8 | rec[5]) << 4;
                break;
            case 4:
                if (n != 2) return bad("bad linear address record");
                // Type 4 gives the upper 16 address bits, so 0x0800 gives 0x08000000 for the data
                // records that follow.
                base = std::uint32_t(rec[4] << 8 | rec[5]) << 16;
                break;
            case 3:
            case 5: break;  // start addresses: the driver resets the core instead
            default: return bad("unknown record type");
        }
        // Lines after the end-of-file record are not read.
        if (ended) break;
    }
    if (!ended) {
        error = path + ": no end-of-file record";
        return false;
    }
    return true;
}

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    // Compares the last characters of s with tail, ignoring case.
    return std::equal(tail.begin(), tail.end(), s.end() - std::ptrdiff_t(tail.size()), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace

bool ReadProgramFile(const std::string& fileArg, std::vector<ProgramRange>& ranges, std::string& error) {
    // Cleared first, so every failure returns with no ranges.
    ranges.clear();
    std::string path = fileArg;
    std::uint64_t binAddress = 0;
    bool binary = false;
    // The last '@' separates path and address, so "app.bin@0x08000000" loads app.bin at
    // 0x08000000. The address is decimal unless it starts with 0x or 0X.
    if (auto at = fileArg.rfind('@'); at != std::string::npos) {
        path = fileArg.substr(0, at);
        std::string a = fileArg.substr(at + 1);
        // "0x" alone is not taken as hex; its digits then fail the decimal parse through the
        // length check.
        bool hex = a.size() > 2 && a[0] == '0' && (a[1] == 'x' || a[1] == 'X');
        std::string digits = hex ? a.substr(2) : a;
        std::size_t used = 0;
        try {
            // Any text that stoull cannot take throws, and used = 0 then fails the check below, as
            // do trailing characters that are not digits.
            binAddress = std::stoull(digits, &used, hex ? 16 : 10);
        } catch (...) {
            used = 0;
        }
        if (digits.empty() || used != digits.size() || binAddress > 0xFFFFFFFFull) {
            error = "not an address: " + a;
            return false;
        }
        binary = true;
    }
    std::vector<std::uint8_t> file;
    if (!ReadAll(path, file, error)) return false;
    ByteMap m;
    // A named address wins over any content check, so even an ELF or HEX file loads as raw bytes.
    if (binary) {
        if (binAddress + file.size() > 0x100000000ull) {
            error = path + ": runs past the address space";
            return false;
        }
        Add(m, std::uint32_t(binAddress), file.data(), file.size());
    } else if (file.size() >= 4 &&
               std::memcmp(file.data(),
                           "\x7F"
                           "ELF",
                           4) == 0) {
        if (!ReadElf(path, file, m, error)) return false;
    } else if (EndsWithNoCase(path, ".hex") || EndsWithNoCase(path, ".ihex") || (!file.empty() && file[0] == ':')) {
        if (!ReadHex(path, file, m, error)) return false;
    } else {
        error = path + ": neither ELF nor Intel HEX; name a binary as FILE.bin@ADDRESS";
        return false;
    }
    // Empty when nothing holds bytes, such as an ELF with no file bytes in any loadable segment or
    // a HEX file with only its end record.
    ranges = Merge(m);
    if (ranges.empty()) {
        error = path + ": nothing to download";
        return false;
    }
    return true;
}

}  // namespace quillon::host
