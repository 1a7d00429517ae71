/*
 * Runs the command-line operations, each on a fresh AnalyzerState. RunWgCompile starts from the
 * generator's start-up state. It maps the option words onto the serial dialog's item texts and
 * applies them through SerialDialogApply, then compiles with WgCompile and lists the records.
 * CaptureSummary picks one sentence from the configuration, the completion flag and the trigger
 * fields. ExportWaveFileToVcd loads a wave file into the state and hands the first group's names
 * and the tick to SaveVcd.
 */
#include "analyzer/cli_support.h"

#include "analyzer/analyzer_state.h"
#include "analyzer/vcd.h"
#include "analyzer/wave_file.h"

namespace quillon::analyzer {

CliResult RunWgCompile(const WgCliRequest& request) {
    AnalyzerState s;
    StartUp(s, AnalyzerModeKind::WaveGenerator);
    // Resets the channel names, colours and length text, which StartUp leaves as they are.
    WgDefaults(s.gen);

    // The fields start from the current serial settings, so any option not given keeps its
    // start-up value. Each given option is replaced by the exact item text that SerialDialogApply
    // matches.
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
    // Any error SerialDialogApply reports is answered with the baud message; its own text is not
    // used.
    if (auto error = SerialDialogApply(s.gen.serial, fields)) return {2, "--baud must be a decimal rate\n"};

    WgDialogInput input;
    // All eight patterns are set to "L" before the requested ones overwrite theirs.
    input.patterns.fill("L");
    input.lengthText = request.length;
    input.loop = true;
    for (const auto& [channel, pattern] : request.channels) {
        // One out-of-range channel stops the command before anything is compiled.
        if (channel < 0 || channel > 7) return {2, "channels are numbered 0 to 7\n"};
        input.patterns[std::size_t(channel)] = pattern;
    }
    // On failure WgCompile changes only s.gen.error, and that text alone is printed.
    if (!WgCompile(s.gen, s.table, input, s.TickNs)) return {1, s.gen.error + "\n"};

    // The first line is RecordCount, but the loop lists ValidCount records, which is the same
    // number for any count from 0 to 2048.
    std::string out = std::to_string(s.table.RecordCount) + "\n";
    for (int i = 0; i < s.table.ValidCount(); ++i) {
        out += HexByte(s.table.records[i].value) + " " + std::to_string(s.table.records[i].duration) + "\n";
    }
    std::string note;
    if (s.gen.cut) {
        note = "the wave does not fit the generator's memory of 2048 steps: cut to " +
            std::to_string(s.table.RecordCount) + " records, " + SpacedNs(s.table.TotalTicks, s.TickNs) + " of the " +
            SpacedNs(std::int64_t(s.gen.WgLength), s.TickNs) + " asked\n";
    }
    return {0, out, note};
}

bool HasTriggerCondition(const LaConfig& config) {
    if (config.LaControl & la_control::Automatic) return false;
    return (config.LevelMask | config.EdgeMask) != 0;
}

std::string SpacedNs(std::int64_t ticks, std::uint32_t tickNs) {
    // The text is taken to end in "ns": two characters are dropped and commas become blanks, so
    // "68,420ns" becomes "68 420 ns".
    std::string commas = FormatNs(ticks, tickNs);  // "1,234ns"
    std::string out;
    for (char c : commas.substr(0, commas.size() - 2)) out += c == ',' ? ' ' : c;
    return out + " ns";
}

std::string CaptureSummary(const LaConfig& config, const RecordTable& table, std::uint32_t tickNs, bool complete) {
    const std::string records = std::to_string(table.RecordCount) + (table.RecordCount == 1 ? " record" : " records");
    const std::string span = SpacedNs(table.TotalTicks, tickNs);
    // The tests run in this order, so automatic mode always gets the no-condition sentence, even
    // after a completed capture.
    if (!HasTriggerCondition(config)) return "no trigger condition: stopped after " + records + ", " + span;
    if (!complete) return "not triggered before the time-out: " + records + " stored so far, " + span;
    // The capture is complete but LaBuildRecords found the trigger outside the records and set the
    // index to -1.
    if (table.TriggerIndex < 0) return "triggered, but the trigger lies outside the " + records + " read back, " + span;
    return "triggered: trigger at record " + std::to_string(table.TriggerIndex) +
        ", t = " + SpacedNs(table.TriggerTicks, tickNs) + "; " + records + ", " + span + " in all";
}

CliResult ExportWaveFileToVcd(const std::filesystem::path& waveFile, const std::filesystem::path& vcdFile) {
    AnalyzerState s;
    if (!LoadWaveFile(waveFile, s)) return {1, LoadErrorText(waveFile.string()) + "\n"};
    VcdOptions o;
    for (int n = 0; n < 8; ++n) o.channelNames[n] = s.groups[0].channels[n].name;
    // A group with an empty name is written under the scope "LAPOD".
    o.scope = s.groups[0].name.empty() ? "LAPOD" : s.groups[0].name;
    o.tickNs = s.TickNs;
    if (!SaveVcd(vcdFile, s.table, o)) return {1, "cannot write " + vcdFile.string() + "\n"};
    return {0, ""};
}

}  // namespace quillon::analyzer
