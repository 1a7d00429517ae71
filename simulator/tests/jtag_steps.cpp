/*
 * Encodes JTAG steps as programmer sub-commands sent to a JtagSink. LineSink turns each call into
 * a body [1, kMulti, sub-command, arguments], sends it through HostSide and checks the reply,
 * counting bad replies in failures. StepWriter tracks the TAP state it assumes, looks up fixed TMS
 * paths, and builds moves, scans and run-test clocks from TMS, control, count and TDI settings,
 * then Run and TDO reads. Scan and Move rely on state_ matching the device, and Probe sets it to
 * IDLE.
 */
#include "simulator/tests/jtag_steps.h"

#include <stdexcept>

namespace quillon::sim::test {

namespace {
constexpr std::uint8_t kMulti = 12;

// The fixed TAP paths the host's compiler uses, rightmost value first.
const std::map<std::pair<std::string, std::string>, std::string>& Paths() {
    // Built once on first use; a pair missing from the table has no path and makes PathFrom throw
    // std::logic_error.
    static const std::map<std::pair<std::string, std::string>, std::string> table = {
        {{"RESET", "IDLE"}, "0"},
        {{"RESET", "DRSHIFT"}, "0010"},
        {{"RESET", "IRSHIFT"}, "00110"},
        {{"IDLE", "RESET"}, "111"},
        {{"IDLE", "DRSHIFT"}, "001"},
        {{"IDLE", "IRSHIFT"}, "0011"},
        {{"IDLE", "IDLE"}, ""},
        {{"IRPAUSE", "IDLE"}, "011"},
        {{"IRPAUSE", "DRSHIFT"}, "00111"},
        {{"IRPAUSE", "IRSHIFT"}, "001111"},
        {{"IRPAUSE", "RESET"}, "11111"},
        {{"DRPAUSE", "IDLE"}, "011"},
        {{"DRPAUSE", "DRSHIFT"}, "00111"},
        {{"DRPAUSE", "IRSHIFT"}, "001111"},
        {{"DRPAUSE", "RESET"}, "11111"},
        {{"DRSHIFT", "IDLE"}, "011"},
        {{"DRSHIFT", "DRPAUSE"}, "01"},
        {{"DRSHIFT", "IRPAUSE"}, "0101111"},
        {{"IRSHIFT", "IDLE"}, "011"},
        {{"IRSHIFT", "IRPAUSE"}, "01"},
        {{"IRSHIFT", "DRPAUSE"}, "010111"},
        {{"RESET", "RESET"}, ""},
        {{"IRPAUSE", "IRPAUSE"}, ""},
        {{"DRPAUSE", "DRPAUSE"}, ""},
    };
    return table;
}

std::string PathFrom(const std::string& from, const std::string& to) {
    auto it = Paths().find({from, to});
    if (it == Paths().end()) throw std::logic_error("no path " + from + " -> " + to);
    return it->second;
}

// Values [from, from + n) of a path counted from its right end, first value in bit 0.
std::uint8_t TmsBits(const std::string& path, std::size_t from, std::size_t n) {
    // Reading from the right makes a whole path of up to eight values equal its own binary value:
    // "0011" gives 3 and "011001" gives 0x19.
    std::uint8_t b = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (path[path.size() - 1 - (from + i)] == '1') b = std::uint8_t(b | 1u << i);
    return b;
}
}  // namespace

std::optional<Bytes> LineSink::Command(const Bytes& body) {
    auto r = host_.Exchange(body);
    // A good reply has at least 4 bytes, type 2 in byte 1, and the request's sub-command echoed in
    // byte 2.
    if (!r || r->size() < 4 || (*r)[1] != 2 || (*r)[2] != body[2]) {
        ++failures;
        return std::nullopt;
    }
    return r;
}

void LineSink::WriteRegister(std::uint16_t reg, std::uint8_t value) {
    Command({1, kMulti, 20, std::uint8_t(reg >> 8), std::uint8_t(reg), value});
}
void LineSink::Run(std::uint32_t t) {
    Command({1, kMulti, 21, std::uint8_t(t >> 24), std::uint8_t(t >> 16), std::uint8_t(t >> 8), std::uint8_t(t)});
}
void LineSink::SetCount(std::uint16_t c) { Command({1, kMulti, 22, std::uint8_t(c >> 8), std::uint8_t(c)}); }
void LineSink::SetMode(std::uint8_t m) { Command({1, kMulti, 23, m}); }
void LineSink::SetControl(std::uint8_t c) { Command({1, kMulti, 24, c}); }
void LineSink::SetTms(std::uint8_t t) { Command({1, kMulti, 25, t}); }

void LineSink::LoadTdi(std::uint16_t bits, const Bytes& data) {
    // Over 32 bits, the first (bits + 7) / 8 bytes travel ahead as a data block, so data must hold
    // that many; the command itself always carries the first four bytes, zero-padded.
    if (bits > 32) host_.SendDataBlock(Bytes(data.begin(), data.begin() + (bits + 7) / 8));
    Bytes body{1, kMulti, 26, std::uint8_t(bits >> 8), std::uint8_t(bits)};
    for (std::size_t i = 0; i < 4; ++i) body.push_back(i < data.size() ? data[i] : 0);
    Command(body);
}

Bytes LineSink::ReadTdo(std::uint16_t count) {
    auto r = Command({1, kMulti, 27, std::uint8_t(count >> 8), std::uint8_t(count)});
    // The reply is length, type, sub-command, count TDO bytes and a checksum; otherwise count zero
    // bytes come back, so callers still get the size they asked for.
    if (!r || r->size() != std::size_t(count) + 4) {
        ++failures;
        return Bytes(count, 0);
    }
    return Bytes(r->begin() + 3, r->begin() + 3 + count);
}

std::uint32_t StepWriter::Probe(int irLength, std::uint32_t instruction, std::uint32_t tdiWord) {
    // The TMS and control pairs below match what Scan computes for an IDLE-to-IDLE scan: 0x33 with
    // 0x66 is path "0110011" with four entry values for IR, and 0x19 with 0x5D is "011001" with
    // three for DR.
    sink_.WriteRegister(99, 128);
    sink_.SetTms(0);
    sink_.SetControl(0x78);
    sink_.SetMode(16);
    sink_.SetTms(0x33);
    sink_.LoadTdi(std::uint16_t(irLength), {std::uint8_t(instruction), std::uint8_t(instruction >> 8), 0, 0});
    sink_.SetCount(std::uint16_t(irLength - 1));
    sink_.SetControl(0x66);
    sink_.SetMode(16);
    sink_.SetTms(0x19);
    sink_.LoadTdi(
        32,
        {std::uint8_t(tdiWord), std::uint8_t(tdiWord >> 8), std::uint8_t(tdiWord >> 16), std::uint8_t(tdiWord >> 24)});
    sink_.SetCount(31);
    sink_.SetControl(0x5D);
    Bytes id = sink_.ReadTdo(4);
    state_ = "IDLE";
    return Le32(id, 0);
}

void StepWriter::Tms(const std::string& path) {
    // A path goes out eight values per command, first values first, with n - 1 added to 0x78; an
    // empty path sends nothing, and "0101111" is one command with control 0x7E.
    for (std::size_t from = 0; from < path.size(); from += 8) {
        std::size_t n = std::min<std::size_t>(8, path.size() - from);
        sink_.SetTms(TmsBits(path, from, n));
        sink_.SetControl(std::uint8_t(0x78 + n - 1));
        sink_.Run(10000);
    }
}

void StepWriter::Move(const std::string& state) {
    Tms(PathFrom(state_, state));
    state_ = state;
}

Bytes StepWriter::ReadBack(std::size_t bytes) {
    Bytes out;
    for (std::size_t done = 0; done < bytes; done += 48) {
        Bytes part = sink_.ReadTdo(std::uint16_t(std::min<std::size_t>(48, bytes - done)));
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

Bytes StepWriter::Scan(bool ir, std::size_t bits, const Bytes& tdi, const std::string& end) {
    const std::string shift = ir ? "IRSHIFT" : "DRSHIFT";
    const std::string entry = PathFrom(state_, shift), exit = PathFrom(shift, end);
    // Paths are rightmost-first, so putting exit to the left of entry sends the entry values
    // first: IDLE to IRSHIFT and back gives "011" + "0011", t = 7, e = 4, TMS 0x33 and control
    // 0x40 | 4 << 3 | 6 = 0x66.
    const std::string path = exit + entry;
    const std::size_t n = (bits + 7) / 8, t = path.size(), e = entry.size(), x = exit.size();
    Bytes data = tdi;
    data.resize(std::max(n, std::size_t(1)), 0);
    Bytes out;
    sink_.SetMode(16);
    if (bits <= 8192) {
        sink_.SetCount(std::uint16_t(bits - 1));
        sink_.LoadTdi(std::uint16_t(8 * n), data);
        if (t <= 8) {
            sink_.SetTms(TmsBits(path, 0, t));
            sink_.SetControl(std::uint8_t(0x40 | e << 3 | (t - 1)));
        } else {
            // A path longer than eight values is split: all but the last entry value go as a plain
            // move, then that value goes with the exit. DRPAUSE to IRSHIFT to IDLE (e = 6, t = 9)
            // sends control 0x7C, then 0x4B.
            sink_.SetTms(TmsBits(path, 0, e - 1));
            sink_.SetControl(std::uint8_t(0x78 + e - 2));
            sink_.Run(10000);
            sink_.SetTms(TmsBits(path, e - 1, t - e + 1));
            sink_.SetControl(std::uint8_t(0x40 | 1 << 3 | (t - e)));
        }
        sink_.Run(10000);
        out = ReadBack(n);
    } else {
        // Beyond 8192 bits, TDI goes in loads of 1024 bytes, each read back before the next. The
        // count is set only on the first and last load, so middle loads reuse 8191: 10000 bits is
        // 1250 bytes, loads of 1024 and 226, counts 8191 and 1807.
        for (std::size_t at = 0; at < n; at += 1024) {
            const std::size_t r = std::min<std::size_t>(1024, n - at);
            Bytes chunk(data.begin() + at, data.begin() + at + r);
            const bool first = at == 0, last = at + r == n;
            if (first) sink_.SetCount(8191);
            if (last) sink_.SetCount(std::uint16_t(8 * r - 1));
            sink_.LoadTdi(std::uint16_t(8 * r), chunk);
            if (first) {
                sink_.SetTms(TmsBits(path, 0, e));
                sink_.SetControl(std::uint8_t(0x40 | e << 3 | e));
            } else if (!last) {
                sink_.SetTms(0);
                sink_.SetControl(0x40);
            } else {
                sink_.SetTms(TmsBits(path, e, x));
                sink_.SetControl(std::uint8_t(0x40 + x - 1));
            }
            sink_.Run(10000);
            Bytes part = ReadBack(r);
            out.insert(out.end(), part.begin(), part.end());
        }
    }
    state_ = end;
    return out;
}

void StepWriter::RunTest(std::uint32_t clocks) {
    std::uint32_t rest = clocks;
    // Long waits go as whole runs of 65536 clocks with the count set once, then one run for the
    // remainder: 100000 gives one full run and a count of 34463, exactly 65536 takes the single
    // branch, and 0 sends nothing.
    if (clocks > 65536) {
        sink_.SetCount(65535);
        for (std::uint32_t k = 0; k < clocks / 65536; ++k) {
            sink_.SetControl(0x80);
            sink_.Run(10000);
        }
        rest = clocks % 65536;
    }
    if (rest > 0) {
        sink_.SetCount(std::uint16_t(rest - 1));
        sink_.SetControl(0x80);
        sink_.Run(10000);
    }
}

Bytes HexVector(const std::string& hex, std::size_t bits) {
    Bytes out((bits + 7) / 8, 0);
    std::size_t bit = 0;
    // Digits are read from the last one, four bits each, least significant first. Non-hex
    // characters are skipped, bits past `bits` are dropped, and missing digits leave zeros: "1ABC"
    // at 13 bits gives {0xBC, 0x1A}.
    for (auto it = hex.rbegin(); it != hex.rend() && bit < bits; ++it) {
        char c = *it;
        int v = c >= '0' && c <= '9' ? c - '0'
            : c >= 'A' && c <= 'F'   ? c - 'A' + 10
            : c >= 'a' && c <= 'f'   ? c - 'a' + 10
                                     : -1;
        if (v < 0) continue;
        for (int i = 0; i < 4 && bit < bits; ++i, ++bit)
            if ((v >> i) & 1) out[bit / 8] = std::uint8_t(out[bit / 8] | 1u << (bit % 8));
    }
    return out;
}

}  // namespace quillon::sim::test
