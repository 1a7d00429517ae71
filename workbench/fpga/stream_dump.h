#pragma once
// A disassembler for command streams: one opcode per line with its operands,
// for people who debug SVF files (`quillon-cli svf dump`).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillon::fpga {

struct StreamDumpOptions {
    // Data bytes shown per TDI/TDO line before the rest is summarised;
    // 0 shows every byte.
    std::size_t MaxDataBytes = 32;
};

// Each line: the stream position as 8 hex digits, two blanks, the opcode's
// name and its operands. Reading goes on past end marks (an identity check or
// an appended program may follow one) and stops at an undefined opcode or a
// cut-off operand, which the last line names.
std::string DumpStream(const std::vector<std::uint8_t>& stream, const StreamDumpOptions& options = {});

}  // namespace quillon::fpga
