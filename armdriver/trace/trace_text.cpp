/*
 * Produces the display strings of the trace window: a bilingual text table looked up by number,
 * hex and time formatting, and the cell arrays for the record grid, the statistics grid and the
 * exception list. TraceText serves the labels here, including record type names and the delay
 * mark, and falls back to DriverText for numbers the table lacks. RecordCells and StatsCells both
 * route their times through TraceTimeUs, which turns counts into microseconds from a prescaler
 * index and the core clock. TracePercent and ExceptionRowsOf change their output by core type.
 */
#include "armdriver/trace/trace_text.h"

#include <cinttypes>
#include <cstdio>
#include <map>
#include <utility>

namespace quillon::arm::trace {

namespace {

// Strings keyed by text number, each held as an English and a Chinese form. Record type names sit
// at 480 plus the RecordType value, so 487 names kExceptionEnter (7).
const std::map<int, std::pair<const char*, const char*>>& Texts() {
    static const std::map<int, std::pair<const char*, const char*>> texts{
        // Settings page.
        {362, {"Timestamps", "时标"}},
        {363, {"Enable", "允许"}},
        {364, {"Prescaler", "预分频"}},
        {365, {"PC Sampling", "PC 采样"}},
        {366, {"Prescaler", "预分频"}},
        {367, {"Preiodic", "周期"}},
        {368, {"Period", "周期"}},
        {370, {"Trace Events", "跟踪事件"}},
        // Record types.
        {480, {"Empty", "空"}},
        {481, {"Sync", "同步"}},
        {482, {"Overflow", "溢出"}},
        {483, {"Local timestamps", "本地时标"}},
        {484, {"Global timestamps", "全局时标"}},
        {485, {"ITM Output", "ITM 输出"}},
        {486, {"Event Count", "事件记数"}},
        {487, {"Exception Enter", "中断入"}},
        {488, {"Exception Exit", "中断出"}},
        {489, {"Exception Return", "中断返回"}},
        {490, {"Periodic PC", "周期 PC"}},
        {491, {"Periodic PC Sleep", "睡眠周期 PC"}},
        {492, {"Unknow", "未知"}},
        {493, {"", ""}},
        {494, {"Data PC", "数据 PC"}},
        {495, {"Data Address", "数据地址"}},
        {496, {"Data Read", "数据读"}},
        {497, {"Data Write", "数据写"}},
        {498, {"Function Enter", "函数入"}},
        {499, {"Function Exit", "函数出"}},
        // Window and pages.
        {500, {"Tracer", "跟踪器"}},
        {501, {"Tracer Setting", "跟踪设置"}},
        {502, {"Trace Records", "跟踪记录"}},
        {503, {"Trace Exceptions", "中断跟踪"}},
        {504, {"Trace Functions", "函数跟踪"}},
        {505, {"Event Counters", "事件计数器"}},
        {510, {"DWT Setting", "DWT 设置"}},
        {511, {"DWT0 Setting", "DWT0 设置"}},
        {512, {"DWT1 Setting", "DWT1 设置"}},
        {513, {"DWT2 Setting", "DWT2 设置"}},
        {514, {"DWT3 Setting", "DWT3 设置"}},
        {515, {"Easy Setting", "简易设置"}},
        // Grid headers.
        {520, {"Type", "类型"}},
        {521, {"Num", "编号"}},
        {522, {"Address", "地址"}},
        {523, {"Data", "数据"}},
        {524, {"PC", "PC"}},
        {525, {"Delay", "延迟"}},
        {526, {"Cycle", "周期数"}},
        {527, {"Time", "时间"}},
        {528, {"No.", "序号"}},
        {529, {"Elapsed time", "运行时间"}},
        {530, {"Name", "名称"}},
        {531, {"Count", "次数"}},
        {532, {"Total Time", "总时间"}},
        {533, {"Min Time In", "最短进入时间"}},
        {534, {"Max Time In", "最长进入时间"}},
        {535, {"Min Time Out", "最短退出时间"}},
        {536, {"Max Time Out", "最长退出时间"}},
        {537, {"First Time", "首次时间"}},
        {538, {"Last Time", "末次时间"}},
        {539, {"%", "%"}},
        {548, {"No", "否"}},
        {549, {"Yes", "是"}},
        // Comparator actions: address match.
        {550,
         {"            Comparator disabled, or part of a LinkAddr comparison",
          "            比较器关闭, 或是关连地址比较器"}},
        {551, {"INSTRUCTION Generate PC watchpoint debug event", "指令        生成 PC 观察点断点"}},
        {552, {"READ  ONLY  Generate watchpoint debug event", "仅读        生成观察点断点"}},
        {553, {"WRITE ONLY  Generate watchpoint debug event", "仅写        生成观察点断点"}},
        {554, {"READ/WRITE  Generate watchpoint debug event", "读/写       生成观察点断点"}},
        {555, {"READ/WRITE  Generate Data trace PC value packet", "读/写       输出 PC 跟踪包"}},
        {556, {"READ/WRITE  Generate Data trace address packet", "读/写       输出地址跟踪包"}},
        {557, {"READ/WRITE  Generate Data trace data value packet", "读/写       输出数据跟踪包"}},
        {558, {"READ/WRITE  Generate Data trace PC value and data value packets", "读/写       输出 PC 和数据跟踪包"}},
        {559, {"READ/WRITE  Generate Data trace address and data value packets", "读/写       输出地址和数据跟踪包"}},
        {560, {"READ  ONLY  Generate Data trace data value packet", "仅读        输出数据跟踪包"}},
        {561, {"READ  ONLY  Generate Data trace address packet", "仅读        输出地址跟踪包"}},
        {562, {"READ  ONLY  Generate Data trace PC value and data value packets", "仅读        输出 PC 和数据跟踪包"}},
        {563, {"READ  ONLY  Generate Data trace address and data value packets", "仅读        输出地址和数据跟踪包"}},
        {564, {"WRITE ONLY  Generate Data trace data value packet", "仅写        输出数据跟踪包"}},
        {565, {"WRITE ONLY  Generate Data trace address packet", "仅写        输出地址跟踪包"}},
        {566, {"WRITE ONLY  Generate Data trace PC value and data value packets", "仅写        输出 PC 和数据跟踪包"}},
        {567, {"WRITE ONLY  Generate Data trace address and data value packets", "仅写        输出地址和数据跟踪包"}},
        {568, {"INSTRUCTION Generate CMPMATCH[N] event", "指令        生成 CMPMATCH[N] 事件"}},
        {569, {"READ  ONLY  Generate CMPMATCH[N] event", "仅读        生成 CMPMATCH[N] 事件"}},
        {570, {"WRITE ONLY  Generate CMPMATCH[N] event", "仅写        生成 CMPMATCH[N] 事件"}},
        {571, {"READ/WRITE  Generate CMPMATCH[N] event", "读/写       生成 CMPMATCH[N] 事件"}},
        // Comparator fields.
        {573, {"0: Address comparison", "0: 地址比较"}},
        {574, {"1: Data comparison", "1: 数据比较"}},
        {575, {"1: Cycle comparison", "1: 周期比较"}},
        {576, {"0: Byte (8 bits)", "0: 字节 (8 位)"}},
        {577, {"1: Halfword (16 bits)", "1: 半字 (16 位)"}},
        {578, {"2: Word (32 bits)", "2: 字 (32 位)"}},
        // Cycle match.
        {580, {"            Comparator disabled", "            比较器关闭"}},
        {581, {"            Generate Data trace PC value packet", "            输出 PC 跟踪包"}},
        {582, {"            Generate watchpoint debug event", "            产生观察点断点"}},
        {583, {"            Generate CMPMATCH[N] event", "            产生 CMPMATCH[N] 事件"}},
        // Data match.
        {584, {"            Comparator disabled", "            比较器关闭"}},
        {585, {"READ  ONLY  Generate watchpoint debug event", "仅读        产生观察点断点"}},
        {586, {"WRITE ONLY  Generate watchpoint debug event", "仅写        产生观察点断点"}},
        {587, {"READ/WRITE  Generate watchpoint debug event", "读/写       产生观察点断点"}},
        {589, {"READ  ONLY  Generate CMPMATCH[N] event", "仅读        产生 CMPMATCH[N] 事件"}},
        {590, {"ACCESS      Action on successful match", "访问        匹配成功后的动作"}},
        // Easy set-up.
        {591, {"Comparator", "比较器"}},
        {592, {"Address Comparator", "地址比较器"}},
        {593, {"Address & Data Comparator", "地址和数据比较器"}},
        {594, {"Cycle Comparator", "周期比较器"}},
        {595, {"Mask", "屏蔽"}},
        {596, {"Data Size", "数据宽度"}},
        {597, {"Action", "动作"}},
    };
    return texts;
}

// Formats the value as 0x followed by at least `digits` upper-case hex digits; Hex(0x2A, 4) gives
// 0x002A. The buffer fits 0x, eight digits and the terminator.
std::string Hex(std::uint32_t value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%0*" PRIX32, digits, value);
    return buffer;
}

}  // namespace

// Numbers missing from this table go to DriverText; any language other than Chinese gets the
// English form.
std::string TraceText(int n, Language language) {
    auto it = Texts().find(n);
    if (it == Texts().end()) return DriverText(n, language);
    return language == Language::Chinese ? it->second.second : it->second.first;
}

// Pads on the left with spaces up to width; text already that long or longer is returned
// unchanged.
std::string RightAligned(std::string text, std::size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

// Turns a timestamp count into microseconds with three decimals. Index -1 treats each unit as 10
// ns, so 12345 gives 123.450us. Other indexes multiply by 1, 4, 16 or 64 cycles per unit and
// divide by the core clock, and an index outside 0..3 counts as 1. Zero returns a bare 0 without
// the unit.
std::string TraceTimeUs(int index, std::uint64_t value, std::uint32_t coreClock) {
    if (value == 0) return "0";
    long double us;
    if (index == -1) {
        us = static_cast<long double>(value) * 10 / 1000;
    } else {
        static constexpr int kFactor[4] = {1, 4, 16, 64};
        long double f = index >= 0 && index <= 3 ? kFactor[index] : 1;
        // A clock of 0 never passes the option checks; keep the division defined anyway.
        long double clock = coreClock ? coreClock : 1;
        us = static_cast<long double>(value) * f * 1000000 / clock;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3Lf", us);
    std::string text = buffer;
    // Thousands separators in the integer part, two at most.
    std::size_t point = text.find('.');
    // Only integer parts of four or more digits get a comma, as 1000.000 becoming 1,000.000, and
    // seven or more get a second, as in 1,234,567.000. The first insert at point - 3 lies after
    // point - 6, so that position stays valid for the second.
    if (text.size() >= 8) {
        text.insert(point - 3, ",");
        if (text.size() >= 12) text.insert(point - 6, ",");
    }
    return text + "us";
}

// Share of the cycle counter, for core types 147 and 148 only; other cores or a zero counter give
// an empty cell. A total of 250 out of 1000 cycles prints 25.00000% padded to eight characters
// before the sign.
std::string TracePercent(std::uint64_t total, std::uint32_t coreType, std::uint64_t cyccnt) {
    if ((coreType != 147 && coreType != 148) || cyccnt == 0) return {};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%8.5Lf%%",
                  static_cast<long double>(total) * 100 / static_cast<long double>(cyccnt));
    return buffer;
}

std::string TracePeriodText(std::uint32_t traceOptions, std::uint32_t pcPrescaler, std::uint32_t coreClock) {
    // The sampling period is shown only while the bit with value 4 of traceOptions is set.
    if (!(traceOptions & 4)) return "<Disabled>";
    // Prescaler values 0..15 give 64 to 1024 cycles in steps of 64; from 16 on the steps are 1024
    // starting at 1024, so both 15 and 16 give 1024.
    std::uint32_t cycles = pcPrescaler < 16 ? (pcPrescaler + 1) * 64 : (pcPrescaler - 15) * 1024;
    double ns = 1000000000.0 / (coreClock ? coreClock : 1) * cycles;
    char buffer[64];
    // The unit follows the size: at 64 MHz, prescaler 0 is 64 cycles, exactly 1000 ns, printed as
    // 1000ns, while prescaler 1 gives 2000 ns, printed as 2.000us.
    if (ns > 1000000) std::snprintf(buffer, sizeof buffer, "%7.3fms", ns / 1000000);
    else if (ns > 1000) std::snprintf(buffer, sizeof buffer, "%7.3fus", ns / 1000);
    else std::snprintf(buffer, sizeof buffer, "%.0fns", ns);
    return buffer;
}

// Builds one record grid row: record number, type text, then number, address, data, PC, delay
// mark, raw timestamp and time. A cell stays empty when its flag is not set.
std::array<std::string, 9> RecordCells(std::uint32_t number, const TraceRecord& r, Language language,
                                       std::uint32_t coreClock) {
    std::array<std::string, 9> cells;
    cells[0] = std::to_string(number);
    cells[1] = TraceText(480 + r.type, language);
    if (r.Has(kNumberValid)) cells[2] = std::to_string(r.number);
    // The packet carries only the low half of the address.
    if (r.Has(kAddressValid)) cells[3] = "0xXXXX" + Hex(r.address & 0xFFFF, 4).substr(2);
    if (r.Has(kDataValid)) {
        // The two low header bits choose the width: 1 byte, 2 halfword, 3 word; 0 leaves the data
        // cell empty even with the data flag set.
        switch (r.header & 3) {
            case 1: cells[4] = Hex(r.data & 0xFF, 2); break;
            case 2: cells[4] = Hex(r.data & 0xFFFF, 4); break;
            case 3: cells[4] = Hex(r.data, 8); break;
            default: break;
        }
    }
    if (r.Has(kPcValid)) cells[5] = Hex(r.pc, 8);
    // A delayed timestamp puts text 549, the Yes string, in the delay column.
    if (r.Has(kTimestampDelayed)) cells[6] = TraceText(549, language);
    if (r.Has(kTimestampValid)) {
        cells[7] = std::to_string(r.timestamp);
        // The time uses the prescaler index stored with the record, not the current setting.
        cells[8] = TraceTimeUs(int(r.prescaler), r.timestamp, coreClock);
    }
    return cells;
}

// Builds a statistics row. A zero count leaves the count, total, first, last and percent cells
// empty; min cells stay empty while they hold kNoMinimum and max cells while they are 0. All times
// use the context's prescaler index and clock.
std::array<std::string, 9> StatsCells(const TraceStats& s, const StatsContext& c) {
    std::array<std::string, 9> cells;
    auto time = [&](std::uint64_t v) { return TraceTimeUs(int(c.prescalerIndex), v, c.coreClock); };
    if (s.count != 0) {
        cells[0] = std::to_string(s.count);
        cells[1] = time(s.total);
        cells[6] = time(s.first);
        cells[7] = time(s.last);
        cells[8] = TracePercent(s.total, c.coreType, c.cyccnt);
    }
    if (s.minIn != TraceStats::kNoMinimum) cells[2] = time(std::uint64_t(s.minIn));
    if (s.maxIn != 0) cells[3] = time(std::uint64_t(s.maxIn));
    if (s.minOut != TraceStats::kNoMinimum) cells[4] = time(std::uint64_t(s.minOut));
    if (s.maxOut != 0) cells[5] = time(std::uint64_t(s.maxOut));
    return cells;
}

// Builds the exception list by core type. Types 144 and 145 get five system exceptions and 32
// external interrupts, 147 and 148 get nine and 128, and any other core type gets an empty list.
std::vector<ExceptionRow> ExceptionRowsOf(std::uint32_t coreType) {
    std::vector<ExceptionRow> rows;
    int external = 0;
    if (coreType == 144 || coreType == 145) {
        rows = {{2, "NMI"}, {3, "HardFault"}, {11, "SVCall"}, {14, "PendSV"}, {15, "SysTick"}};
        external = 32;
    } else if (coreType == 147 || coreType == 148) {
        rows = {{2, "NMI"},     {3, "HardFault"},     {4, "MemMange"}, {5, "BusFault"}, {6, "UsageFault"},
                {11, "SVCall"}, {12, "DebugMonitor"}, {14, "PendSV"},  {15, "SysTick"}};
        external = 128;
    }
    // External interrupt i has exception number 16 + i, so ExtIRQ 0 is 16.
    for (int i = 0; i < external; ++i) rows.push_back({16 + i, "ExtIRQ " + std::to_string(i)});
    return rows;
}

}  // namespace quillon::arm::trace
