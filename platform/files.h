#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

namespace quillon::platform {

// Writes `bytes` to `file` through a temporary file in the same folder and a
// rename: readers see the old file or the new one, never half of one.
bool WriteFileAtomically(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

}  // namespace quillon::platform
