#include "analyzer/wave_file.h"

#include <cstring>
#include <fstream>

#include "platform/codepage.h"
#include "platform/files.h"

namespace quillon::analyzer {

const char WaveFileIdentification[] = "TARN file for TV2\x1A";

namespace {

constexpr std::size_t kIdLength = 18;
constexpr std::size_t kTickAt = 256;
constexpr std::size_t kGroupsAt = 260;
constexpr std::size_t kGroupSize = 164;
constexpr std::size_t kConfigAt = 588;
constexpr std::size_t kRecordsAt = 598;
constexpr std::size_t kCountersAt = 16982;
constexpr std::size_t kWgChannelsAt = 17030;
constexpr std::size_t kWgChannelSize = 272;
constexpr std::size_t kWgFlagsAt = 19206;
constexpr std::size_t kLengthTextAt = 19209;
constexpr std::size_t kBaudTextAt = 19465;
constexpr std::size_t kBitNsAt = 19721;
constexpr std::size_t kSerialCodesAt = 19725;
constexpr std::size_t kWgControlAt = 19728;
constexpr std::size_t kPositionAt = 19736;
static_assert(kPositionAt + 8 == WaveFileSize);

class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& b) : b_(b) {}
    void U8(std::size_t at, std::uint8_t v) { b_[at] = v; }
    void Le(std::size_t at, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b_[at + i] = std::uint8_t(v >> (8 * i));
    }
    // A short text: length byte, then the code-page-936 bytes; the rest zero.
    void Text(std::size_t at, const std::string& utf8, std::size_t field) {
        std::string g = platform::Utf8ToGbkLossy(utf8);
        if (g.size() > field - 1) g.resize(field - 1);
        b_[at] = std::uint8_t(g.size());
        std::memcpy(&b_[at + 1], g.data(), g.size());
    }

private:
    std::vector<std::uint8_t>& b_;
};

class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& b) : b_(b) {}
    std::uint8_t U8(std::size_t at) const { return b_[at]; }
    std::uint64_t Le(std::size_t at, int bytes) const {
        std::uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b_[at + i];
        return v;
    }
    std::int64_t I64(std::size_t at) const { return std::int64_t(Le(at, 8)); }
    std::string Text(std::size_t at, std::size_t field) const {
        std::size_t n = std::min<std::size_t>(b_[at], field - 1);
        return platform::GbkToUtf8Lossy(std::string(reinterpret_cast<const char*>(&b_[at + 1]), n));
    }

private:
    const std::vector<std::uint8_t>& b_;
};

void PutGroup(Writer& w, std::size_t at, const SignalGroup& g) {
    for (int n = 0; n < 8; ++n) {
        std::size_t c = at + 16 * n;
        w.Text(c, g.channels[n].name, 11);
        w.U8(c + 11, g.channels[n].shown);
        w.Le(c + 12, g.channels[n].colour, 4);
    }
    w.U8(at + 128, g.AsBus);
    w.U8(at + 129, g.Renamable);
    w.Le(at + 136, std::uint32_t(g.top), 4);
    w.Le(at + 140, std::uint32_t(g.height), 4);
    w.Le(at + 144, std::uint32_t(g.rowUnit), 4);
    w.Text(at + 148, g.name, 11);
    w.Le(at + 160, g.colour, 4);
}

SignalGroup GetGroup(const Reader& r, std::size_t at) {
    SignalGroup g;
    for (int n = 0; n < 8; ++n) {
        std::size_t c = at + 16 * n;
        g.channels[n].name = r.Text(c, 11);
        g.channels[n].shown = r.U8(c + 11);
        g.channels[n].colour = std::uint32_t(r.Le(c + 12, 4));
    }
    g.AsBus = r.U8(at + 128);
    g.Renamable = r.U8(at + 129);
    g.top = std::int32_t(r.Le(at + 136, 4));
    g.height = std::int32_t(r.Le(at + 140, 4));
    g.rowUnit = std::int32_t(r.Le(at + 144, 4));
    g.name = r.Text(at + 148, 11);
    g.colour = std::uint32_t(r.Le(at + 160, 4));
    return g;
}

}  // namespace

std::vector<std::uint8_t> EncodeWaveFile(const AnalyzerState& s) {
    std::vector<std::uint8_t> b(WaveFileSize, 0);
    Writer w(b);
    w.U8(0, kIdLength);
    std::memcpy(&b[1], WaveFileIdentification, kIdLength);
    w.Le(kTickAt, s.TickNs, 4);
    for (int g = 0; g < 2; ++g) PutGroup(w, kGroupsAt + kGroupSize * g, s.groups[g]);

    const LaConfig& c = s.config;
    w.U8(kConfigAt + 0, c.ChannelMask);
    w.U8(kConfigAt + 1, c.LevelValues);
    w.U8(kConfigAt + 2, c.LevelMask);
    w.U8(kConfigAt + 3, c.EdgeMask);
    w.Le(kConfigAt + 4, c.EventCount, 2);
    w.Le(kConfigAt + 6, c.PostTrigger, 2);
    w.U8(kConfigAt + 8, c.LaControl);
    w.U8(kConfigAt + 9, s.ProbeSelect);

    for (int i = 0; i < LaDepth; ++i) {
        std::size_t at = kRecordsAt + 16 * std::size_t(i);
        w.U8(at, s.table.records[i].value);
        w.Le(at + 8, s.table.records[i].duration, 8);
    }
    const RecordTable& t = s.table;
    std::int64_t counters[6] = {t.RecordCount,  t.TriggerIndex,  t.TotalTicks,
                                t.TriggerTicks, t.MarkerM0Ticks, t.MarkerM1Ticks};
    for (int i = 0; i < 6; ++i) w.Le(kCountersAt + 8 * i, std::uint64_t(counters[i]), 8);

    for (int n = 0; n < 8; ++n) {
        std::size_t at = kWgChannelsAt + kWgChannelSize * n;
        const WgChannel& ch = s.gen.channels[n];
        w.Text(at, ch.pattern, 256);
        w.Text(at + 256, ch.name, 11);
        w.U8(at + 267, ch.flag);
        w.Le(at + 268, ch.colour, 4);
    }
    const Generator& g = s.gen;
    w.U8(kWgFlagsAt + 0, g.WgLoop);
    w.U8(kWgFlagsAt + 1, g.WgAuto);
    w.U8(kWgFlagsAt + 2, g.WgFlag80);
    w.Text(kLengthTextAt, g.WgLengthText, 256);
    w.Text(kBaudTextAt, g.serial.SerialBaudText, 256);
    w.Le(kBitNsAt, g.serial.SerialBitNs, 4);
    w.U8(kSerialCodesAt + 0, g.serial.dataBits);
    w.U8(kSerialCodesAt + 1, g.serial.parity);
    w.U8(kSerialCodesAt + 2, g.serial.stopBits);
    w.U8(kWgControlAt, g.WgControl);
    w.U8(kWgControlAt + 1, g.WgParam);
    w.U8(kWgControlAt + 2, g.WgLastLow);
    w.U8(kWgControlAt + 3, g.WgBlocks);
    w.Le(kPositionAt, std::uint64_t(g.WgPosition), 8);
    return b;
}

bool DecodeWaveFile(const std::vector<std::uint8_t>& b, AnalyzerState& s) {
    // Everything is checked before the live state is touched, so a foreign
    // or truncated file leaves the window as it was.
    if (b.size() < WaveFileSize) return false;
    if (b[0] != kIdLength || std::memcmp(&b[1], WaveFileIdentification, kIdLength) != 0) return false;
    Reader r(b);
    std::int64_t count = r.I64(kCountersAt);
    if (count < 0 || count > RecordTableSize) return false;
    // A record longer than the instrument can make is damage, not a recording.
    for (std::int64_t i = 0; i < std::min<std::int64_t>(count, LaDepth); ++i) {
        if (r.Le(kRecordsAt + 16 * std::size_t(i) + 8, 8) > MaxRecordTicks) return false;
    }

    std::uint32_t fileTick = std::uint32_t(r.Le(kTickAt, 4));
    for (int g = 0; g < 2; ++g) s.groups[g] = GetGroup(r, kGroupsAt + kGroupSize * g);

    LaConfig& c = s.config;
    c.ChannelMask = r.U8(kConfigAt + 0);
    c.LevelValues = r.U8(kConfigAt + 1);
    c.LevelMask = r.U8(kConfigAt + 2);
    c.EdgeMask = r.U8(kConfigAt + 3);
    c.EventCount = std::uint16_t(r.Le(kConfigAt + 4, 2));
    c.PostTrigger = std::uint16_t(r.Le(kConfigAt + 6, 2));
    c.LaControl = r.U8(kConfigAt + 8);
    s.ProbeSelect = r.U8(kConfigAt + 9);

    RecordTable& t = s.table;
    for (int i = 0; i < LaDepth; ++i) {
        std::size_t at = kRecordsAt + 16 * std::size_t(i);
        t.records[i].value = r.U8(at);
        t.records[i].duration = r.Le(at + 8, 8);
    }
    // Only the first 1024 records are in the file; a longer table saved from
    // the generator comes back as its stored part rather than with stale
    // records behind it.
    t.RecordCount = std::min<std::int64_t>(count, LaDepth);
    t.TriggerIndex = r.I64(kCountersAt + 8);
    t.TotalTicks = r.I64(kCountersAt + 16);
    t.TriggerTicks = r.I64(kCountersAt + 24);
    t.MarkerM0Ticks = r.I64(kCountersAt + 32);
    t.MarkerM1Ticks = r.I64(kCountersAt + 40);

    for (int n = 0; n < 8; ++n) {
        std::size_t at = kWgChannelsAt + kWgChannelSize * n;
        WgChannel& ch = s.gen.channels[n];
        ch.pattern = r.Text(at, 256);
        ch.name = r.Text(at + 256, 11);
        ch.flag = r.U8(at + 267);
        ch.colour = std::uint32_t(r.Le(at + 268, 4));
    }
    Generator& g = s.gen;
    g.WgLoop = r.U8(kWgFlagsAt + 0) != 0;
    g.WgAuto = r.U8(kWgFlagsAt + 1) != 0;
    g.WgFlag80 = r.U8(kWgFlagsAt + 2) != 0;
    g.WgLengthText = r.Text(kLengthTextAt, 256);
    g.serial.SerialBaudText = r.Text(kBaudTextAt, 256);
    g.serial.SerialBitNs = std::uint32_t(r.Le(kBitNsAt, 4));
    g.serial.dataBits = r.U8(kSerialCodesAt + 0);
    g.serial.parity = r.U8(kSerialCodesAt + 1);
    g.serial.stopBits = r.U8(kSerialCodesAt + 2);
    g.WgControl = r.U8(kWgControlAt);
    g.WgParam = r.U8(kWgControlAt + 1);
    g.WgLastLow = r.U8(kWgControlAt + 2);
    g.WgBlocks = r.U8(kWgControlAt + 3);
    g.WgPosition = r.I64(kPositionAt);

    // A recording made with a 5 ns tick keeps its time span: half the ticks.
    if (fileTick == 5 && s.TickNs == 10) {
        for (int i = 0; i < t.ValidCount(); ++i) {
            std::uint64_t d = t.records[i].duration / 2;
            t.records[i].duration = d == 0 ? 1 : d;
        }
        // The times that point into the records follow, so that the markers
        // stay on the same edges.
        for (std::int64_t* v : {&t.TriggerTicks, &t.MarkerM0Ticks, &t.MarkerM1Ticks, &g.WgPosition}) {
            if (*v > 0) *v /= 2;
        }
    }
    // A record never lasts 0 ticks; a damaged file must not make one (the
    // generator would play it as the longest step it has).
    for (int i = 0; i < t.ValidCount(); ++i) {
        if (t.records[i].duration == 0) t.records[i].duration = 1;
    }
    t.TotalTicks = SumDurations(t, t.RecordCount);
    return true;
}

bool SaveWaveFile(const std::filesystem::path& path, const AnalyzerState& s) {
    return platform::WriteFileAtomically(path, EncodeWaveFile(s));
}

bool LoadWaveFile(const std::filesystem::path& path, AnalyzerState& s) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<std::uint8_t> bytes(WaveFileSize);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(std::size_t(in.gcount()));
    return DecodeWaveFile(bytes, s);
}

std::string OverwriteQuestion(const std::string& path) { return "文件已存在, 重写? " + path; }
std::string LoadErrorText(const std::string& path) { return "读文件错:  " + path; }

}  // namespace quillon::analyzer
