#include "analyzer/cli_support.h"

#include "analyzer/analyzer_state.h"
#include "analyzer/vcd.h"
#include "analyzer/wave_file.h"

namespace quillon::analyzer {

CliResult RunWgCompile(const WgCliRequest& request) {
    AnalyzerState s;
    StartUp(s, AnalyzerModeKind::WaveGenerator);
    WgDefaults(s.gen);

    SerialDialogFields fields = SerialDialogFill(s.gen.serial);
    if (request.baud) fields.baud = *request.baud;
    if (request.data) {
        if (*request.data == "7") fields.data = DataBitItems[0];
        else if (*request.data == "8") fields.data = DataBitItems[1];
        else return {2, "--data must be 7 or 8\n"};
    }
    if (request.parity) {
        if (*request.parity == "none") fields.parity = ParityItems[0];
        else if (*request.parity == "even") fields.parity = ParityItems[1];
        else if (*request.parity == "odd") fields.parity = ParityItems[2];
        else return {2, "--parity must be none, even or odd\n"};
    }
    if (request.stop) {
        if (*request.stop == "1") fields.stop = StopBitItems[0];
        else if (*request.stop == "1.5") fields.stop = StopBitItems[1];
        else if (*request.stop == "2") fields.stop = StopBitItems[2];
        else return {2, "--stop must be 1, 1.5 or 2\n"};
    }
    if (auto error = SerialDialogApply(s.gen.serial, fields)) return {2, "--baud must be a decimal rate\n"};

    WgDialogInput input;
    input.patterns.fill("L");
    input.lengthText = request.length;
    input.loop = true;
    for (const auto& [channel, pattern] : request.channels) {
        if (channel < 0 || channel > 7) return {2, "channels are numbered 0 to 7\n"};
        input.patterns[std::size_t(channel)] = pattern;
    }
    if (!WgCompile(s.gen, s.table, input, s.TickNs)) return {1, s.gen.error + "\n"};

    std::string out = std::to_string(s.table.RecordCount) + "\n";
    for (int i = 0; i < s.table.ValidCount(); ++i) {
        out += HexByte(s.table.records[i].value) + " " + std::to_string(s.table.records[i].duration) + "\n";
    }
    return {0, out};
}

CliResult ExportWaveFileToVcd(const std::filesystem::path& waveFile, const std::filesystem::path& vcdFile) {
    AnalyzerState s;
    if (!LoadWaveFile(waveFile, s)) return {1, LoadErrorText(waveFile.string()) + "\n"};
    VcdOptions o;
    for (int n = 0; n < 8; ++n) o.channelNames[n] = s.groups[0].channels[n].name;
    o.scope = s.groups[0].name.empty() ? "LAPOD" : s.groups[0].name;
    o.tickNs = s.TickNs;
    if (!SaveVcd(vcdFile, s.table, o)) return {1, "cannot write " + vcdFile.string() + "\n"};
    return {0, ""};
}

}  // namespace quillon::analyzer
