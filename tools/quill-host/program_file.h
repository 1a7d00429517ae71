#pragma once
// The program a user downloads, as the IDE hands it to the driver: address
// ranges with their bytes, read from an ELF file, an Intel HEX file or a raw
// binary named FILE.bin@ADDR.
#include <cstdint>
#include <string>
#include <vector>

namespace quillon::host {

struct ProgramRange {
    std::uint32_t start = 0;
    std::vector<std::uint8_t> data;
};

// Reads the ranges of `fileArg`; false with a reason in `error`. Ranges come
// sorted by address, adjacent ones merged.
bool ReadProgramFile(const std::string& fileArg, std::vector<ProgramRange>& ranges, std::string& error);

}  // namespace quillon::host
