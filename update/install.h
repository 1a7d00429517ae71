#pragma once
// Installing a downloaded file over the program folder's copy: checked first
// (signature for program files, the PE checksum word for Windows programs),
// then written beside the target and renamed over it, so the old file stays
// whole until the new one is complete.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "update/signature.h"

namespace quillon::update {

// The largest file installed; longer downloads are refused, not cut.
inline constexpr std::uintmax_t kInstallLimit = 0x10000000;

// For a PE image ("MZ"): the 16-bit little-endian word at offset 18 is the
// expected sum of all 16-bit words with that word set to 0 (an odd last byte
// left out). The word is cleared in `data`; true when the sum matched.
bool CheckAndClearPeChecksum(std::vector<std::uint8_t>& data);
// Puts the matching checksum into a PE image (for building test and server files).
void StampPeChecksum(std::vector<std::uint8_t>& data);

struct InstallRequest {
    std::filesystem::path downloaded;      // the file the download produced
    std::filesystem::path target;          // where it goes
    std::string listName;                  // the name of the update list (decides the checks)
    std::optional<std::string> signature;  // NAME.sig as served; nothing when the server had none
    std::optional<PublicKey> key;          // the update key; nothing when this build has none
};

// Empty on success, else why the file was not installed.
std::string InstallFile(const InstallRequest& request);

// Writes `data` to `target` through a temporary file beside it and a rename,
// with the permission bits of the old file (or `newMode` when there is none).
bool ReplaceFile(const std::filesystem::path& target, const std::vector<std::uint8_t>& data, unsigned newMode);

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& file, std::uintmax_t limit);

}  // namespace quillon::update
