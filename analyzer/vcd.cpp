#include "analyzer/vcd.h"

#include <sstream>
#include <vector>

#include "platform/files.h"

namespace quillon::analyzer {

namespace {
// Reference names end at white space in the format; keep everything else.
std::string WireName(const std::string& name, int channel) {
    std::string out;
    for (char c : name) out += (c == ' ' || c == '\t' || c == '\r' || c == '\n') ? '_' : c;
    return out.empty() ? "ch" + std::to_string(channel) : out;
}
}  // namespace

void WriteVcd(std::ostream& out, const RecordTable& table, const VcdOptions& o) {
    std::uint32_t tick = o.tickNs == 0 ? 1 : o.tickNs;
    std::uint32_t unit = 1;
    for (std::uint32_t u : {100u, 10u, 1u}) {
        if (tick % u == 0) {
            unit = u;
            break;
        }
    }
    std::uint64_t scale = tick / unit;
    // Times in the dump's unit, held at the largest one rather than wrapping.
    auto stamp = [scale](std::uint64_t ticks) { return ticks > UINT64_MAX / scale ? UINT64_MAX : ticks * scale; };

    out << "$date\n  QUILLON capture\n$end\n";
    out << "$version\n  QUILLON\n$end\n";
    out << "$timescale " << unit << " ns $end\n";
    out << "$scope module " << WireName(o.scope, 0) << " $end\n";
    for (int n = 0; n < 8; ++n) {
        out << "$var wire 1 " << char('!' + n) << ' ' << WireName(o.channelNames[n], n) << " $end\n";
    }
    out << "$upscope $end\n$enddefinitions $end\n";

    int count = table.ValidCount();
    std::uint64_t time = 0;
    int previous = -1;
    for (int i = 0; i < count; ++i) {
        std::uint8_t v = table.records[i].value;
        if (previous < 0) {
            out << "#0\n$dumpvars\n";
            for (int n = 0; n < 8; ++n) out << ((v >> n) & 1) << char('!' + n) << '\n';
            out << "$end\n";
        } else if (v != previous) {
            out << '#' << stamp(time) << '\n';
            for (int n = 0; n < 8; ++n) {
                if (((v ^ previous) >> n) & 1) out << ((v >> n) & 1) << char('!' + n) << '\n';
            }
        }
        previous = v;
        time = std::uint64_t(AddTicks(time, table.records[i].duration));
    }
    // The end of the last record, so viewers show its full length.
    out << '#' << stamp(time) << '\n';
}

bool SaveVcd(const std::filesystem::path& path, const RecordTable& table, const VcdOptions& options) {
    std::ostringstream out;
    WriteVcd(out, table, options);
    std::string text = out.str();
    return platform::WriteFileAtomically(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace quillon::analyzer
