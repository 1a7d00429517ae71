#pragma once
// What the update tests share: a signing key, program files as a server holds
// them, and reading back what was installed.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "update/install.h"
#include "update/signature.h"

namespace quillon::update::testing {

inline const KeyPair& TestKeys() {
    static const KeyPair keys = MakeKeyPair();
    return keys;
}

inline std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
inline std::string Text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

inline std::string SignatureOf(const std::string& data, const SecretKey& key = TestKeys().secretKey) {
    Signature s = SignData(Bytes(data), key);
    return std::string(s.begin(), s.end());
}

// A Windows program image with a correct checksum word (or one off by one).
inline std::string PeImage(const std::string& payload, bool goodChecksum = true) {
    std::vector<std::uint8_t> data(64, 0);
    data[0] = 'M';
    data[1] = 'Z';
    data.insert(data.end(), payload.begin(), payload.end());
    StampPeChecksum(data);
    if (!goodChecksum) data[18] ^= 1;
    return Text(data);
}

// An ELF-looking program as the Linux builds ship.
inline std::string ElfImage(const std::string& payload) {
    return std::string(
               "\x7F"
               "ELF",
               4) +
        payload;
}

inline std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Files of a folder other than the ones named (no leftovers of temporary names).
inline std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace quillon::update::testing
