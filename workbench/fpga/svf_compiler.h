#pragma once
// The SVF compiler: turns a Serial Vector Format file into the command stream
// before any instrument traffic, so the instrument is driven from memory.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "workbench/fpga/command_stream.h"

namespace quillon::fpga {

// Result codes of a compile.
enum SvfResult : int {
    SvfOk = 0,
    SvfFileError = 2,
    SvfSyntaxError = 4,
    SvfStreamFull = 5,
};

// Message numbers of the compiler's diagnostics.
enum SvfMessage : int {
    MsgLine = 1000,
    MsgError = 1002,
    MsgWarning = 1003,
    ErrSemicolon = 1800,
    ErrOpenParen = 1801,
    ErrCloseParen = 1802,
    ErrLength = 1803,
    ErrDuplicate = 1804,
    ErrScanPart = 1805,
    ErrLoopCounter = 1806,
    ErrStableState = 1807,
    ErrState = 1808,
    ErrHz = 1809,
    ErrUnsigned = 1810,
    ErrTdi = 1811,
    ErrDirection = 1812,
    ErrRunUnit = 1813,
    ErrTime = 1814,
    ErrSec = 1815,
    ErrSyntax = 1816,
    ErrTrst = 1817,
    ErrCommand = 1818,
    ErrFileRead = 1819,
    ErrCharacter = 1820,
    ErrPrint = 1821,
    ErrNestedLoop = 1822,
    ErrNoLoop = 1823,
    ErrTooLarge = 1824,
    // Limits of this implementation: refused with a clear message instead of
    // being cut silently or played wrongly.
    ErrVectorTooLong = 1825,
    ErrPiomapFull = 1826,
    ErrStatePathTooLong = 1827,
    ErrClockLoopInLoop = 1828,
    ErrLoopNotClosed = 1829,
    ErrFrequencyRange = 1850,
    WarnFrequencyAdjusted = 1851,
};

// Message text of a number; "undefined error" for a number without one.
std::string ProgrammerText(int number);

// Largest scan, header and trailer included (0x1000000 bytes per vector).
inline constexpr std::uint64_t kMaxScanBits = 0x1000000ull * 8;
inline constexpr std::size_t kMaxDiagnostics = 255;
inline constexpr std::size_t kMaxDiagnosticLength = 255;

class SvfCompiler {
public:
    explicit SvfCompiler(CommandStream& stream);
    ~SvfCompiler();
    SvfCompiler(const SvfCompiler&) = delete;
    SvfCompiler& operator=(const SvfCompiler&) = delete;

    // Compiles the file. fresh = true empties the stream first; otherwise the
    // new program follows the one already there (its end mark is removed).
    // Returns 0, 2 (file cannot be read), 4 (syntax or semantic error) or
    // 5 (stream full). The stream keeps whatever was written before an error.
    int SvfCompile(const std::filesystem::path& path, bool fresh);
    // The same from text in memory (tools and tests).
    int SvfCompileText(std::string_view text, bool fresh);

    // Diagnostic lines of the last compile, in order.
    const std::vector<std::string>& DiagnosticList() const { return diagnostics_; }

private:
    // Everything a compile works with; made afresh by every compile.
    struct SvfContext;
    CommandStream& stream_;
    std::vector<std::string> diagnostics_;
};

// What `quillon-cli svf compile` needs: compiles `first` into a fresh stream and
// appends each further file the way the flash flow does, stopping at the first
// failing file.
struct SvfCompileOutcome {
    int Result = 0;
    std::vector<std::string> Diagnostics;  // every line recorded, all files in order
    std::vector<std::uint8_t> Stream;      // stream bytes from 0 to the write position
};
SvfCompileOutcome SvfCompileFiles(const std::filesystem::path& first,
                                  const std::vector<std::filesystem::path>& appended = {});

}  // namespace quillon::fpga
