#pragma once
// The built-in SVF generator for the GW1NR9: wraps a raw configuration BIN
// file into the SVF sequence that erases, loads and checks the device.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "workbench/fpga/fpga_device.h"

namespace quillon::platform {
class MessageBoxes;
}

namespace quillon::fpga {

// Size of a GW1NR9 configuration image; any other size is refused.
inline constexpr std::size_t kGw1nr9BinSize = 258574;
// The second identification word of the device; the generated program checks
// for it when the probe read it, else for the first.
inline constexpr std::uint32_t kGw1nr9IdcodeC = kGw1nr9.Idcodes[1];

// The SVF text for `bin` (which must hold kGw1nr9BinSize bytes), lines ended
// by CR LF. `binPathText` goes into the leading comment; `idcode` picks the
// expected identification word.
std::string BinToSvfText(const std::vector<std::uint8_t>& bin, const std::string& binPathText, std::uint32_t idcode);

// Reads the BIN file and writes the SVF file (through a temporary file and a
// rename). A BIN of the wrong size shows "编程文件错: " and the path in an
// error box with one Yes button (when `boxes` is given) and gives false; so
// does an SVF file that cannot be written. `reason` (when given) receives
// why, in words: the size the file has and the size it needs, or the file
// that could not be read or written.
bool BinToSvf(const std::filesystem::path& binPath, const std::filesystem::path& svfPath, std::uint32_t idcode,
              platform::MessageBoxes* boxes = nullptr, std::string* reason = nullptr);

}  // namespace quillon::fpga
