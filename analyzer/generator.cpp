/*
 * Compiles the generator's eight pattern texts into per-channel step lists and merges them into
 * the shared record table. WgCompile parses the wave length, then builds channels 7 down to 0 on a
 * copy of the Generator. Each channel is either compiled by PatternCompiler or copies one bit from
 * the current table. WgMerge then walks all lists together, emitting a record at each change on
 * any channel, and derives the set-up bytes. Settings, steps and table change only when the whole
 * compile succeeds. Packing, position and status helpers, and the serial dialog's fill and apply,
 * work on the results.
 */
#include "analyzer/generator.h"

#include <algorithm>
#include <cctype>

#include "platform/codepage.h"

namespace quillon::analyzer {

namespace {

// The user-facing error texts. SetError keeps only the first one set during a compile.
const char* const kLengthRange = "波形长度超出范围";
const char* const kLengthBad = "波形长度 错误";
const char* const kTimeBase = "不能用当前的时基表达";
const char* const kTooLong = "周期太长";
const char* const kTooDeep = "() 太深";
const char* const kNoOpen = "没有配对的 (";
const char* const kExpectQuote = "期望\"'\"";
const char* const kIllegal = "非法字符";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
char Upper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }

std::string UpperText(const std::string& s) {
    std::string u = s;
    for (char& c : u) c = Upper(c);
    return u;
}

// Multiplies with a ceiling: false when the product passes `limit`.
bool MulWithin(std::uint64_t a, std::uint64_t b, std::uint64_t limit, std::uint64_t& out) {
    // Checks against limit / a before multiplying so the product cannot wrap. The second check
    // rejects a product that fits in 64 bits but passes the limit.
    if (a != 0 && b > limit / a) return false;
    out = a * b;
    return out <= limit;
}

// Values are in ns; 'N' and any other letter give a factor of 1, and 'M' gives 10^6, so it counts
// milliseconds.
std::uint64_t UnitFactor(char unit) {
    switch (unit) {
        case 'U': return 1000ull;
        case 'M': return 1000000ull;
        case 'S': return 1000000000ull;
        default: return 1;
    }
}

// A divisor of 0 returns the dividend unchanged.
std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return b == 0 ? a : (a + b - 1) / b; }

// Compiles one channel's pattern text into its step list.
class PatternCompiler {
public:
    // A tick of 0 is taken as 1 so that every division below is defined. steps_ refers to the
    // generator's own list for this channel, so the compiler writes straight into the Generator it
    // was given.
    PatternCompiler(Generator& gen, int channel, const std::string& text, std::uint32_t tickNs)
        : gen_(gen), channel_(channel), text_(text), tick_(tickNs == 0 ? 1 : tickNs), steps_(gen.steps[channel]) {}

    // Returns the error message, empty when the text compiled.
    std::string Run() {
        // Each pass of the loop reads one token; the end of the text ends the compile with no
        // error.
        steps_.clear();
        time_ = 0;
        for (;;) {
            char c = Next();
            switch (c) {
                case '\0': return {};
                case 'H':
                case 'L': {
                    std::uint64_t ticks = 0;
                    if (auto e = ReadTime(ticks); !e.empty()) return e;
                    // H sets only this channel's bit; L leaves it 0.
                    Append(c == 'H' ? Mask() : 0, ticks);
                    break;
                }
                case '(':
                    if (depth_ >= MaxNesting) return kTooDeep;
                    // The body starts just after the '('. timeAtPass records the time at entry so
                    // that the first ')' can tell whether the body added time.
                    frames_[depth_++] = Frame{pos_, 0, false, false, time_};
                    break;
                case ')': {
                    if (depth_ == 0) return kNoOpen;
                    bool any = false;
                    // The count digits are read again each time control comes back to ')', but
                    // only the first reading sets the count. Example: "(H1UL1U)3" leaves 2, 1 and
                    // then 0 remaining after successive passes, so the body runs three times. A
                    // missing count or 0 repeats until Room fails.
                    std::uint64_t count = ReadDigits(any);
                    Frame& f = frames_[depth_ - 1];
                    if (!f.countRead) {
                        f.countRead = true;
                        f.forever = count == 0;
                        f.remaining = count;
                    }
                    if (f.remaining > 0) --f.remaining;
                    // A body that adds no time would repeat for ever.
                    bool advanced = time_ != f.timeAtPass;
                    bool again = (f.forever || f.remaining > 0) && advanced;
                    // A loop, even one without end, stops once the list holds MaxSteps steps or
                    // the time reaches the wave length.
                    if (again && Room()) {
                        f.timeAtPass = time_;
                        pos_ = f.bodyStart;
                    } else {
                        if (again) NoteFull();
                        --depth_;
                    }
                    break;
                }
                case 'R':
                    if (auto e = Serial(); !e.empty()) return e;
                    break;
                default: return kIllegal;
            }
        }
    }

private:
    // One open '(' and its repeat state.
    struct Frame {
        std::size_t bodyStart;
        std::uint64_t remaining;
        bool countRead;
        bool forever;
        std::uint64_t timeAtPass;
    };

    std::uint8_t Mask() const { return std::uint8_t(1u << channel_); }
    bool Room() const { return steps_.size() < std::size_t(MaxSteps) && time_ < gen_.WgLength; }

    void Append(std::uint8_t value, std::uint64_t ticks) {
        // Time moves on even when the step is dropped, so later repeats and "rest of length"
        // values see the wave as full.
        if (Room()) steps_.push_back({value, ticks});
        else NoteFull();
        time_ += ticks;
    }
    // A step that the wave length still wanted found the step list full.
    void NoteFull() {
        // Sets the cut flag only when the list is full while the wave still wants time, not when
        // the wave length itself was reached.
        if (steps_.size() >= std::size_t(MaxSteps) && time_ < gen_.WgLength) gen_.cut = true;
    }

    void SkipBlanks() {
        while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    }
    // Peek upper-cases, so commands and units are case-insensitive; blanks are skipped before
    // every token.
    char Peek() {
        SkipBlanks();
        return pos_ < text_.size() ? Upper(text_[pos_]) : '\0';
    }
    char Next() {
        char c = Peek();
        if (c != '\0') ++pos_;
        return c;
    }

    // Decimal digits (blanks between them are skipped); saturates on overflow.
    std::uint64_t ReadDigits(bool& any) {
        std::uint64_t v = 0;
        any = false;
        for (;;) {
            char c = Peek();
            if (c < '0' || c > '9') return v;
            ++pos_;
            any = true;
            std::uint64_t d = std::uint64_t(c - '0');
            // Saturates at UINT64_MAX rather than wrapping.
            v = v > (UINT64_MAX - d) / 10 ? UINT64_MAX : v * 10 + d;
        }
    }

    std::string ReadTime(std::uint64_t& ticks) {
        bool any = false;
        std::uint64_t value = ReadDigits(any);
        char unit = Peek();
        // The unit letter is optional and defaults to ns.
        if (unit == 'N' || unit == 'U' || unit == 'M' || unit == 'S') ++pos_;
        else unit = 'N';
        std::uint64_t ns = 0;
        // A missing or zero number means the rest of the wave: with WgLength 1000 ticks and time
        // 400, the step lasts 600 ticks. Past the length it lasts 0.
        if (!any || value == 0) {
            // The rest of the wave length.
            std::uint64_t rest = gen_.WgLength > time_ ? gen_.WgLength - time_ : 0;
            ns = rest * tick_;
        } else if (!MulWithin(value, UnitFactor(unit), MaxWaveNs, ns)) {
            return kTooLong;
        }
        // With a 10 ns tick, "15N" fails with kTimeBase and "1U" gives 100 ticks.
        if (ns % tick_ != 0) return kTimeBase;
        ticks = ns / tick_;
        return {};
    }

    void SendCharacter(std::uint8_t ch) {
        const SerialDefinition& s = gen_.serial;
        // Bit time is rounded up to whole ticks and is at least 1. A SerialBitNs of 104166 with a
        // 10 ns tick gives 10417 ticks.
        std::uint64_t b = std::max<std::uint64_t>(CeilDiv(s.SerialBitNs, tick_), 1);
        // dataBits code 0 sends 7 bits and any other code sends 8, least significant bit first.
        int bits = s.dataBits == 0 ? 7 : 8;
        Append(0, b);  // start bit
        int ones = 0;
        for (int i = 0; i < bits; ++i) {
            bool one = (ch >> i) & 1;
            ones += one;
            Append(one ? Mask() : 0, b);
        }
        if (s.parity == 1 || s.parity == 2) {
            // Code 1 makes the total count of ones even and code 2 makes it odd, in the order of
            // ParityItems. Other codes send no parity bit.
            bool parityOne = s.parity == 1 ? (ones % 2 == 1) : (ones % 2 == 0);
            Append(parityOne ? Mask() : 0, b);
        }
        std::uint64_t stop = b;
        // 1.5 stop bits are b plus half of b rounded up: 10417 + 5209 = 15626 ticks.
        if (s.stopBits == 1) stop = b + CeilDiv(b, 2);
        else if (s.stopBits == 2) stop = 2 * b;
        Append(Mask(), stop);
    }

    std::string Serial() {
        char c = Peek();
        // A decimal number sends only its low byte: 321 sends 65.
        if (c >= '0' && c <= '9') {
            bool any = false;
            std::uint64_t v = ReadDigits(any);
            SendCharacter(std::uint8_t(v & 0xFF));
            return {};
        }
        if (c != '\'') return kExpectQuote;
        ++pos_;
        std::string chars;
        for (;;) {
            // Blanks inside the quotes are skipped and are not sent.
            SkipBlanks();
            if (pos_ >= text_.size()) return kExpectQuote;
            char q = text_[pos_++];  // quoted characters keep their case
            if (q == '\'') break;
            chars += q;
        }
        // An empty quoted string is refused.
        if (chars.empty()) return kIllegal;
        // The box and the files speak code page 936: a Chinese character goes
        // out as its two GBK bytes; one GBK cannot write is refused.
        std::optional<std::string> gbk = platform::Utf8ToGbk(chars);
        // Text that cannot be converted to GBK is refused with kIllegal, and nothing is sent.
        if (!gbk) return kIllegal;
        for (char q : *gbk) SendCharacter(static_cast<std::uint8_t>(q));
        return {};
    }

    Generator& gen_;
    int channel_;
    const std::string& text_;
    std::uint64_t tick_;
    std::vector<Step>& steps_;
    std::size_t pos_ = 0;
    std::uint64_t time_ = 0;
    std::array<Frame, MaxNesting> frames_{};
    int depth_ = 0;
};

enum class PatternKind { Copy, Keep, Pattern };

// "WGPOD." anywhere in the text, in any case, makes a copy. Text of spaces only, or empty, keeps
// the channel's own bit from the table; tabs do not count as spaces here.
PatternKind Classify(const std::string& text) {
    if (UpperText(text).find("WGPOD.") != std::string::npos) return PatternKind::Copy;
    if (text.find_first_not_of(' ') == std::string::npos) return PatternKind::Keep;
    return PatternKind::Pattern;
}

void SetError(Generator& gen, const std::string& text) {
    if (gen.error.empty()) gen.error = text;
}

// Takes bit `source` of each valid record, up to MaxSteps records, as this channel's bit, and
// keeps each record's duration.
void CopyChannel(Generator& gen, const RecordTable& table, int channel, int source) {
    auto& steps = gen.steps[channel];
    steps.clear();
    int n = table.ValidCount();
    for (int i = 0; i < n && i < MaxSteps; ++i) {
        const CaptureRecord& r = table.records[i];
        steps.push_back({std::uint8_t((r.value >> source) & 1 ? 1u << channel : 0u), r.duration});
    }
}

// Joins neighbouring steps of equal value, adding their durations with saturation, so each step
// marks a change.
void JoinEqualSteps(std::vector<Step>& steps) {
    std::vector<Step> out;
    for (const Step& s : steps) {
        if (!out.empty() && out.back().value == s.value)
            out.back().duration = std::uint64_t(AddTicks(out.back().duration, s.duration));
        else out.push_back(s);
    }
    steps = std::move(out);
}

std::string Truncate(const std::string& s, std::size_t n) { return s.size() > n ? s.substr(0, n) : s; }

}  // namespace

// Resets the channel table and the dialog settings; the compiled steps and WgLength are left
// alone.
void WgDefaults(Generator& gen) {
    for (int n = 0; n < 8; ++n) {
        gen.channels[n].pattern.clear();
        gen.channels[n].name = "WGPOD." + std::to_string(n);
        gen.channels[n].colour = ChannelColours[n];
    }
    gen.WgLengthText = "10m";
    gen.WgAuto = false;
    gen.WgLoop = true;
    gen.WgFlag80 = false;
    gen.WgParam = 255;
}

// Only the first 1024 records are reset, and only one of them is counted.
void WgStartupTable(RecordTable& table) {
    for (int i = 0; i < LaDepth; ++i) table.records[i] = {0, 1};
    table.RecordCount = 1;
}

bool WgCompileChannel(Generator& gen, const RecordTable& table, int channel, const std::string& text,
                      std::uint32_t tickNs) {
    if (channel < 0 || channel > 7) return false;
    bool compiled = false;
    switch (Classify(text)) {
        case PatternKind::Copy: {
            // The digit right after the first '.' in the text names the source channel.
            std::size_t dot = text.find('.');
            char d = dot + 1 < text.size() ? text[dot + 1] : '\0';
            if (d < '0' || d > '7') {
                // No such source channel: refuse rather than guess.
                SetError(gen, gen.channels[channel].name + " 错误: " + kIllegal);
                return false;
            }
            CopyChannel(gen, table, channel, d - '0');
            break;
        }
        // A kept channel reproduces its own bit from the current table, which may be a capture.
        case PatternKind::Keep: CopyChannel(gen, table, channel, channel); break;
        case PatternKind::Pattern: {
            PatternCompiler pc(gen, channel, text, tickNs);
            std::string e = pc.Run();
            if (!e.empty()) SetError(gen, gen.channels[channel].name + " 错误: " + e);
            compiled = e.empty();
            break;
        }
    }
    // Every kind is joined, but only a compiled pattern returns true. Copied and kept channels
    // therefore never store their text as the channel's pattern.
    JoinEqualSteps(gen.steps[channel]);
    // true only when a text pattern compiled without error.
    return compiled;
}

bool WgCompile(Generator& target, RecordTable& table, const WgDialogInput& input, std::uint32_t tickNs) {
    // The compile works on a copy: an apply that fails leaves the settings,
    // the step lists and the record table (often a capture) as they were.
    Generator gen = target;
    // Errors and the cut flag of earlier compiles are dropped from the copy.
    gen.error.clear();
    gen.cut = false;
    gen.WgLoop = input.loop;
    std::uint32_t tick = tickNs == 0 ? 1 : tickNs;

    // The length is trimmed of blanks. An optional unit letter comes last, and blanks may separate
    // it from the digits. Example with a 10 ns tick: "10m" is 10,000,000 ns, which gives WgLength
    // 1,000,000 ticks.
    std::string s = UpperText(input.lengthText);
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) {
        SetError(gen, std::string("错误: ") + kLengthRange);
    } else {
        std::size_t e = s.find_last_not_of(" \t");
        s = s.substr(b, e - b + 1);
        char unit = s.back();
        if (unit == 'N' || unit == 'U' || unit == 'M' || unit == 'S') s.pop_back();
        else unit = 'N';
        while (!s.empty() && IsBlank(s.back())) s.pop_back();
        // Digits only, at most 19 of them, so std::stoull never throws here.
        bool readable = !s.empty() && s.find_first_not_of("0123456789") == std::string::npos && s.size() <= 19;
        std::uint64_t number = readable ? std::stoull(s) : 0;
        std::uint64_t ns = 0;
        bool fits = MulWithin(number, UnitFactor(unit), MaxWaveNs, ns);
        // A length that fits but is not whole ticks gets the time-base error. Unreadable, too long
        // or zero lengths get the bad-length error.
        if (fits && ns % tick != 0) {
            SetError(gen, std::string("错误: ") + kTimeBase);
        } else if (!readable || !fits || ns == 0) {
            SetError(gen, std::string("错误: ") + kLengthBad);
        } else {
            // On success both the typed text and the length in ticks are stored; on error the copy
            // keeps the previous ones.
            gen.WgLengthText = Truncate(input.lengthText, 255);
            gen.WgLength = ns / tick;
        }
    }

    // Channels are built from 7 down to 0, so the error kept is that of the highest-numbered
    // failing channel. The table is not changed until the merge, so copies read the same records
    // whatever the order.
    for (int c = 7; c >= 0; --c) {
        const std::string& text = input.patterns[c];
        // After the first error only copies and kept channels are still built.
        if (!gen.error.empty() && Classify(text) == PatternKind::Pattern) continue;
        if (WgCompileChannel(gen, table, c, text, tick)) gen.channels[c].pattern = Truncate(text, 255);
    }
    if (!gen.error.empty()) {
        // Only the error text reaches the caller's Generator.
        target.error = gen.error;
        return false;
    }
    // The merge writes into the caller's table directly before the copy is committed.
    WgMerge(gen, table);
    target = std::move(gen);
    return true;
}

// Merges the eight step lists into records on one timeline. idx holds each channel's current step
// and left holds the ticks that step still has. Each pass emits the span up to the next change on
// any channel.
void WgMerge(Generator& gen, RecordTable& table) {
    std::vector<CaptureRecord> out;
    out.reserve(MaxSteps);
    std::array<std::size_t, 8> idx{};
    std::array<std::uint64_t, 8> left{};
    for (int c = 0; c < 8; ++c) {
        if (!gen.steps[c].empty()) left[c] = gen.steps[c][0].duration;
    }
    std::uint64_t time = 0;
    while (out.size() < std::size_t(MaxSteps) && time < gen.WgLength) {
        int pick = -1;
        for (int c = 0; c < 8; ++c) {
            // Picks the active channel whose step ends soonest; ties go to the lower channel.
            if (idx[c] < gen.steps[c].size() && (pick < 0 || left[c] < left[pick])) pick = c;
        }
        // When every list is used up the merge stops, even if the time is short of the wave
        // length.
        if (pick < 0) break;
        std::uint64_t d = left[pick];
        std::uint8_t value = 0;
        for (int c = 0; c < 8; ++c) {
            const auto& st = gen.steps[c];
            if (st.empty()) continue;
            // A channel whose list is used up keeps adding its last value, so it holds its final
            // level.
            value |= idx[c] < st.size() ? st[idx[c]].value : st.back().value;
        }
        // The instrument counts a step in 19 bits.
        std::uint64_t rest = d;
        // A span longer than 0x7FFFF ticks is split into StampPeriod pieces. 600,000 ticks become
        // 524,288 plus 75,712, and 0x100000 becomes two pieces of 0x80000 with no remainder.
        while (rest > 0x7FFFF && out.size() < std::size_t(MaxSteps)) {
            out.push_back({value, StampPeriod});
            rest -= StampPeriod;
        }
        if (rest != 0 && out.size() < std::size_t(MaxSteps)) out.push_back({value, rest});
        // The wave length is checked only between spans, so the last record can reach past it.
        time = std::uint64_t(AddTicks(time, d));
        for (int c = 0; c < 8; ++c) {
            const auto& st = gen.steps[c];
            if (idx[c] >= st.size()) continue;
            // Only active channels count down. A channel whose step ends loads its next duration,
            // or goes idle past the end of its list.
            left[c] -= d;
            if (left[c] == 0 && ++idx[c] < st.size()) left[c] = st[idx[c]].duration;
        }
    }

    std::int64_t count = std::int64_t(out.size());
    // A full list loses its last entry, and anything after it.
    if (count == MaxSteps) {
        count = MaxSteps - 1;
        gen.cut = true;
    }
    // Every slot, counted or not, is rewritten. The entry dropped from a full list is still copied
    // past RecordCount. Slots after the list get a duration of 1, so no record packed by
    // WgPackTable has a duration of 0.
    for (int i = 0; i < RecordTableSize; ++i) {
        table.records[i] = std::size_t(i) < out.size() ? out[i] : CaptureRecord{0, 1};
    }
    table.RecordCount = count;
    table.TotalTicks = SumDurations(table, count);

    gen.WgControl = std::uint8_t(wg_control::Compiled | (gen.WgLoop ? wg_control::Loop : 0) |
                                 (gen.WgAuto ? wg_control::Automatic : 0) | (gen.WgFlag80 ? wg_control::Flag80 : 0));
    // An empty table has no last step to announce (0 - 1 would read as 65536
    // steps); it is never sent, so the set-up bytes keep their values.
    if (count > 0) {
        // count 300 gives WgLastLow 299 & 0xFF = 43 and WgBlocks ((300 + 255) >> 8) - 1 = 1; count
        // 1024 gives 0xFF and 3.
        gen.WgLastLow = std::uint8_t((count - 1) & 0xFF);
        gen.WgBlocks = std::uint8_t(((count + 255) >> 8) - 1);
    }
    gen.WgPosition = 0;
}

// Packs all 2048 records, whatever RecordCount is, as 4 bytes each: the value, then duration - 1
// in 24 bits, low byte first. A duration of 0x80000 packs as 0x7FFFF.
std::vector<std::uint8_t> WgPackTable(const RecordTable& table) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(RecordTableSize * 4);
    for (const CaptureRecord& r : table.records) {
        std::uint32_t d = std::uint32_t((r.duration - 1) & 0xFFFFFF);
        bytes.push_back(r.value);
        bytes.push_back(std::uint8_t(d));
        bytes.push_back(std::uint8_t(d >> 8));
        bytes.push_back(std::uint8_t(d >> 16));
    }
    return bytes;
}

// Byte order: control, parameter, last-step low byte, block count.
std::array<std::uint8_t, 4> WgSetupBytes(const Generator& gen) {
    return {gen.WgControl, gen.WgParam, gen.WgLastLow, gen.WgBlocks};
}

// Finds where the wave is from a status reply. It starts at the record before the reported step
// index, taken modulo 2048; index 0 starts at 0, and an index past the records starts at the last
// one. From there it walks back, wrapping, at most n - 1 times, until the value matches. The
// result is that record's end time minus the ticks left.
std::int64_t WgPositionFromReply(const RecordTable& table, std::uint8_t value, std::uint32_t ticksLeft,
                                 std::uint16_t stepIndex) {
    int n = table.ValidCount();
    if (n == 0) return 0;
    int index = stepIndex & 2047;
    int s = index == 0 ? 0 : index - 1;
    if (s >= n) s = n - 1;
    for (int k = 0; k < n - 1 && table.records[s].value != value; ++k) s = s == 0 ? n - 1 : s - 1;
    // Example: durations 10, 20 and 30, step index 2, a matching value and 5 ticks left give a
    // position of 30 - 5 = 25. Below 0 the result is held at 0.
    std::int64_t pos = SumDurations(table, s + 1) - std::int64_t(ticksLeft);
    return pos < 0 ? 0 : pos;
}

RunButtons GeneratorRunButtons(const Generator& gen, std::uint8_t status) {
    // In automatic mode neither button is offered. Otherwise the Complete bit of the status
    // chooses between the two.
    if (gen.WgAuto) return {false, false};
    bool running = status & la_status::Complete;
    return running ? RunButtons{false, true} : RunButtons{true, false};
}

// C is the current position and D is the total length of the table, both through FormatNs.
GeneratorStatusFields GeneratorStatusTexts(const Generator& gen, const RecordTable& table, std::uint32_t tickNs) {
    return {"C:" + FormatNs(gen.WgPosition, tickNs), "D:" + FormatNs(table.TotalTicks, tickNs)};
}

// Gives an empty string when the wave was not cut; otherwise it states the records and time kept
// against the length asked for.
std::string GeneratorCutNote(const Generator& gen, const RecordTable& table, std::uint32_t tickNs) {
    if (!gen.cut) return {};
    return "波形超出发生器的存储器: 只保留 " + std::to_string(table.RecordCount) + " 步, " +
        FormatNs(table.TotalTicks, tickNs) + " (要求 " + FormatNs(std::int64_t(gen.WgLength), tickNs) + ")";
}

// ---- serial definition ----

const std::array<const char*, 18> BaudRateItems = {"5000000", "4000000", "3000000", "2000000", "1000000", "500000",
                                                   "460800",  "230400",  "115200",  "57600",   "38400",   "19200",
                                                   "9600",    "4800",    "2400",    "1200",    "600",     "300"};
const std::array<const char*, 2> DataBitItems = {"7 个数据位", "8 个数据位"};
const std::array<const char*, 3> ParityItems = {"无校验", "偶校验", "奇校验"};
const std::array<const char*, 3> StopBitItems = {"1 个停止位", "1.5 个停止位", "2 个停止位"};

// Codes out of range are corrected in place before they index the item lists: data bits above 1
// become 1, and parity or stop bits above 2 become 0.
SerialDialogFields SerialDialogFill(SerialDefinition& def, const SerialDialogTexts& texts) {
    if (def.dataBits > 1) def.dataBits = 1;
    if (def.parity > 2) def.parity = 0;
    if (def.stopBits > 2) def.stopBits = 0;
    return {def.SerialBaudText, texts.dataItems[def.dataBits], texts.parityItems[def.parity],
            texts.stopItems[def.stopBits]};
}

// Applies the dialog texts field by field. A field that fails leaves its setting unchanged, while
// the fields that pass are still written. Only the first failing field is named in the returned
// error.
std::optional<std::string> SerialDialogApply(SerialDefinition& def, const SerialDialogFields& f,
                                             const SerialDialogTexts& texts) {
    std::optional<std::string> error;
    auto fail = [&](const std::string& label) {
        if (!error) error = texts.error + ": " + label;
    };

    // Leading blanks are skipped and the leading digits are read, with anything after them
    // ignored. The rate is capped at 10^12, and a rate of 0 becomes 9600.
    std::size_t p = 0;
    while (p < f.baud.size() && IsBlank(f.baud[p])) ++p;
    if (p < f.baud.size() && f.baud[p] >= '0' && f.baud[p] <= '9') {
        std::uint64_t rate = 0;
        for (; p < f.baud.size() && f.baud[p] >= '0' && f.baud[p] <= '9'; ++p) {
            rate = std::min<std::uint64_t>(rate * 10 + std::uint64_t(f.baud[p] - '0'), 1000000000000ull);
        }
        if (rate == 0) rate = 9600;
        // Bit time in ns, rounded down: 115200 gives 8680. A rate above 10^9 gives 0, which
        // SendCharacter raises to one tick.
        def.SerialBitNs = std::uint32_t(1000000000ull / rate);
        // The baud text is stored as typed, up to 255 characters, not as the parsed number.
        def.SerialBaudText = Truncate(f.baud, 255);
    } else {
        fail(texts.WGBaudrate);
    }

    // Only an exact match to one item's text sets the code, which is that item's index.
    auto match = [&](const std::string& text, const auto& items, std::uint8_t& code, const std::string& label) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (text == items[i]) {
                code = std::uint8_t(i);
                return;
            }
        }
        fail(label);
    };
    match(f.data, texts.dataItems, def.dataBits, texts.WGData);
    match(f.parity, texts.parityItems, def.parity, texts.WGParity);
    match(f.stop, texts.stopItems, def.stopBits, texts.WGStop);
    return error;
}

}  // namespace quillon::analyzer
