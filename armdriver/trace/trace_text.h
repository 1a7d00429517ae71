#pragma once
// The texts of the trace windows: their numbered captions, the time,
// percentage and period texts, and the cells of a record or statistics row.
#include <array>
#include <cstdint>
#include <string>

#include "armdriver/driver_text.h"
#include "armdriver/trace/swv_trace.h"

namespace quillon::arm::trace {

// The numbered texts of the trace windows; other numbers come from DriverText.
std::string TraceText(int n, Language language);

// Time of `value` timestamp ticks at prescaler `index` (0..3), or of `value`
// units of 10 ns for index -1, in microseconds with separators: "8,000.000us".
std::string TraceTimeUs(int index, std::uint64_t value, std::uint32_t coreClock);

// `total` as a share of the cycle counter: " 1.25000%"; empty unless the core
// has the counters (types 147, 148) and the counter is not 0.
std::string TracePercent(std::uint64_t total, std::uint32_t coreType, std::uint64_t cyccnt);

// The PC sampling period of the settings page: "  8.000us", "889ns", "<Disabled>".
std::string TracePeriodText(std::uint32_t traceOptions, std::uint32_t pcPrescaler, std::uint32_t coreClock);

// The nine cells of a record row.
std::array<std::string, 9> RecordCells(std::uint32_t number, const TraceRecord& r, Language language,
                                       std::uint32_t coreClock);

// Columns 2..10 of a statistics row (count to percentage).
struct StatsContext {
    std::uint32_t prescalerIndex = 0;  // TDT
    std::uint32_t coreClock = 8000000;
    std::uint32_t coreType = 0;
    std::uint64_t cyccnt = 0;
};
std::array<std::string, 9> StatsCells(const TraceStats& s, const StatsContext& context);

// Exception rows of a core type: (number, name) in order.
struct ExceptionRow {
    int number;
    std::string name;
};
std::vector<ExceptionRow> ExceptionRowsOf(std::uint32_t coreType);

// Right-aligned in `width` characters.
std::string RightAligned(std::string text, std::size_t width);

}  // namespace quillon::arm::trace
