/*
 * Holds the record-table arithmetic and the analyser's byte-level protocol helpers. A record is a
 * value and a duration, and times are never stored: SumDurations and RecordValueAt add the
 * durations of the first ValidCount records through AddTicks, which saturates. LaBuildRecords
 * turns raw sample memory into such records. It takes stamp differences as durations and places
 * the trigger from LaControl and PostTrigger. The other functions build the set-up and arming
 * bytes, decode the status and sample replies, and format numbers with thousands commas.
 */
#include "analyzer/capture.h"

#include <algorithm>

namespace quillon::analyzer {

// A negative count reads as 0; a count above 2048 reads as 2048.
int RecordTable::ValidCount() const {
    if (RecordCount <= 0) return 0;
    return int(std::min<std::int64_t>(RecordCount, RecordTableSize));
}

void InitRecordTable(RecordTable& table) {
    for (int i = 0; i < RecordTableSize; ++i) {
        // Only the first 1024 records get a duration; the rest get 0 and lie past RecordCount.
        table.records[i] = CaptureRecord{0, i < LaDepth ? 0x7FFFFu : 0u};
    }
    table.RecordCount = 1024;
    table.TriggerIndex = -1;
    table.TotalTicks = 1024;
    table.TriggerTicks = -1;
    table.MarkerM0Ticks = 0;
    table.MarkerM1Ticks = 0;
}

LaConfig LaDefaults() {
    LaConfig c;
    c.LaControl = la_control::Automatic;
    c.ChannelMask = 0xFF;
    c.LevelValues = c.LevelMask = c.EdgeMask = 0;
    c.EventCount = 0;
    // (1024 - 1) / 2 = 511 in integer division.
    c.PostTrigger = (LaDepth - 1) / 2;
    return c;
}

std::array<std::uint8_t, 10> LaSetupBytes(const LaConfig& c) {
    return {c.LaControl,
            c.ChannelMask,
            c.ChannelMask,
            c.LevelValues,
            c.LevelMask,
            c.EdgeMask,
            std::uint8_t(c.EventCount & 0xFF),
            std::uint8_t(c.EventCount >> 8),
            std::uint8_t(c.PostTrigger & 0xFF),
            std::uint8_t(c.PostTrigger >> 8)};
}

// The restart write sets Restart and clears Run in one value. Restart is then cleared only in
// memory, never written on its own, before Run is set. Example: LaControl 0x18 gives a restart
// write of 0x0A and a run write of 0x18, and no pause, because Automatic is set.
LaArmPlan LaArmSequence(LaConfig& config) {
    using namespace la_control;
    LaArmPlan plan{};
    config.LaControl = std::uint8_t((config.LaControl | Restart) & ~Run);
    plan.restart = {4, config.LaControl};
    config.LaControl = std::uint8_t(config.LaControl & ~Restart);
    plan.pauseBeforeRun = (config.LaControl & Automatic) == 0;
    config.LaControl = std::uint8_t(config.LaControl | Run);
    plan.run = {4, config.LaControl};
    return plan;
}

int ProbeStatus::State(int n) const {
    // Each probe takes four bits: probe 2 reads bits 8 to 11.
    int s = int((ProbeStates >> (4 * n)) & 0xF);
    return s > 4 ? 0 : s;
}

namespace {
std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint32_t v = 0;
    // Builds the value from the highest byte down, so the first byte lands in the low bits. Bytes
    // past the end of the span read as 0.
    for (int i = 3; i >= 0; --i) v = (v << 8) | (at + i < b.size() ? b[at + i] : 0);
    return v;
}
std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
    // Trimming the span to at + 2 makes Le32 read only the two bytes asked for, with the upper
    // bytes as zeros.
    return std::uint16_t(Le32(b.first(std::min(b.size(), at + 2)), at));
}
}  // namespace

ProbeStatus DecodeProbeStatus(std::span<const std::uint8_t> r) {
    ProbeStatus s;
    s.ProbeStates = Le32(r, 0);
    s.ProbeFrequency = Le32(r, 4);
    s.ProbeCountLow = Le32(r, 8);
    s.ProbeCountHigh = Le16(r, 12);
    s.RemainingEvents = Le16(r, 14);
    s.RemainingSamples = Le16(r, 16);
    s.WritePointer = Le16(r, 18);
    return s;
}

void AppendSampleReply(std::span<const std::uint8_t> reply, std::vector<SampleEntry>& out) {
    // Reads only whole 4-byte entries and at most 15 of them; a partial trailing entry is ignored.
    for (std::size_t at = 0; at + 4 <= reply.size() && at < SamplesPerReply * 4; at += 4) {
        // 69 replies of 15 entries give 1035, so the last reply's surplus entries stop here.
        if (out.size() >= std::size_t(LaDepth)) return;
        SampleEntry e;
        e.value = reply[at];
        e.stamp =
            std::uint32_t(reply[at + 1]) | (std::uint32_t(reply[at + 2]) << 8) | (std::uint32_t(reply[at + 3]) << 16);
        out.push_back(e);
    }
}

void LaBuildRecords(RecordTable& table, std::span<const SampleEntry> samples, std::uint8_t status,
                    std::uint16_t writePointer, const LaConfig& config) {
    // The instrument's memory is 1024 entries; a short buffer is read as zeros
    // rather than past its end.
    auto raw = [&](int i) -> SampleEntry { return std::size_t(i) < samples.size() ? samples[i] : SampleEntry{}; };
    int n = 0;
    int oldest = 0;
    // After a wrap, all 1024 entries hold samples and the oldest is the one the pointer reaches
    // next. A pointer of 1030 gives an oldest index of 6.
    if (status & la_status::Wrapped) {
        n = LaDepth;
        oldest = writePointer % LaDepth;
    } else {
        // The pointer counts stored samples; it cannot exceed the memory.
        n = std::min<int>(writePointer, LaDepth);
    }
    // A capture not marked complete yields no records, whatever the pointer says.
    if (!(status & la_status::Complete)) n = 0;

    auto entry = [&](int i) { return raw((oldest + i) % LaDepth); };

    // Durations beyond the new records are reset to 1, so no slot in the first 1024 keeps a 0
    // duration. Their values are left as they were.
    for (int i = 0; i < LaDepth; ++i) table.records[i].duration = 1;
    for (int i = 0; i < n; ++i) {
        std::uint64_t d = 1;
        if (i + 1 < n) {
            // Durations are the next stamp minus this one, modulo the 19-bit period. With b =
            // 0x7FFF0 and a = 0x10 the wrap gives 0x20. The last record has no next stamp and
            // keeps a duration of 1.
            std::uint32_t a = entry(i + 1).stamp & (StampPeriod - 1);
            std::uint32_t b = entry(i).stamp & (StampPeriod - 1);
            d = (a - b) & (StampPeriod - 1);
            // Equal stamps mean a whole period of the counter went by.
            if (d == 0) d = StampPeriod;
        }
        table.records[i].value = entry(i).value;
        table.records[i].duration = d == 0 ? 1 : d;
    }
    table.RecordCount = n;

    std::int64_t trig;
    if (config.LaControl & la_control::Automatic) {
        // In automatic mode the trigger is the last record.
        trig = n - 1;
    } else {
        // Otherwise the trigger is counted back PostTrigger + 1 from the end on a 12-bit scale. n
        // = 1024 with 511 gives 512. n = 100 with 511 gives -412 & 0xFFF = 3684, which is not
        // below n, so there is no trigger.
        trig = (std::int64_t(n) - config.PostTrigger - 1) & 0xFFF;
    }
    table.TotalTicks = SumDurations(table, n);
    if (trig < 0 || trig >= n) {
        table.TriggerIndex = -1;
        table.TriggerTicks = -1;
    } else {
        table.TriggerIndex = trig;
        // The trigger's time is the sum of the durations before it, that is, its record's start.
        table.TriggerTicks = SumDurations(table, trig);
    }
}

std::int64_t AddTicks(std::uint64_t time, std::uint64_t duration) {
    constexpr std::uint64_t kMax = INT64_MAX;
    // The first test catches a time that does not fit int64; the second catches a sum that would
    // pass INT64_MAX.
    if (time > kMax || duration > kMax - time) return INT64_MAX;
    return std::int64_t(time + duration);
}

std::int64_t SumDurations(const RecordTable& table, std::int64_t count) {
    // Asking for more records than are valid sums only the valid ones.
    std::int64_t limit = std::min<std::int64_t>(count, table.ValidCount());
    std::int64_t sum = 0;
    for (std::int64_t i = 0; i < limit; ++i) sum = AddTicks(sum, table.records[i].duration);
    return sum;
}

std::optional<std::uint8_t> RecordValueAt(const RecordTable& table, std::int64_t t) {
    int n = table.ValidCount();
    std::int64_t sum = 0;
    for (int i = 0; i < n; ++i) {
        sum = AddTicks(sum, table.records[i].duration);
        // Returns the first record whose end time reaches t. With durations 3 and 5, t = 3 gives
        // record 0 and t = 4 gives record 1. t of 0 or less gives record 0.
        if (sum >= t) return table.records[i].value;
    }
    return std::nullopt;
}

std::string GroupThousandsU(std::uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    // lead is the size of the first group. "1234567" has lead 1, so commas go before indices 1 and
    // 4, giving "1,234,567". With lead 0, "123456" gets one comma before index 3.
    int lead = int(digits.size() % 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (int(i) - lead) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string GroupThousands(std::int64_t value) {
    // Negating in unsigned arithmetic keeps INT64_MIN defined: its magnitude fits uint64.
    if (value < 0) return "-" + GroupThousandsU(std::uint64_t(0) - std::uint64_t(value));
    return GroupThousandsU(std::uint64_t(value));
}

}  // namespace quillon::analyzer
