#include "simulator/app_commands.h"

#include <algorithm>

#include "simulator/device.h"

namespace quillon::sim {

namespace {
constexpr std::uint8_t kMultiCommand = 12;  // measurements and programmer (jtag/) share it
constexpr std::uint8_t kReplyType = 2;
constexpr std::uint8_t kAnalyserReplyType = 3;
constexpr auto kApp = Availability::ApplicationOnly;
}  // namespace

void InstallMeasurementCommands(Device& device) {
    AnalyserState& la = device.analyser();
    // ReadMeasurements: eight little-endian words at reply bytes 3..18.
    device.dispatcher().AddSub(1, kMultiCommand, 12, kApp, [&la](const Frame&, Response& out) {
        ++la.measurements;
        std::vector<std::uint8_t> body(17, 0);
        body[0] = kMultiCommand;
        body[1] = std::uint8_t(la.measurements);
        body[2] = std::uint8_t(la.measurements >> 8);
        out.Reply(kReplyType, body);
    });
}

void InstallAnalyserCommands(Device& device) {
    Dispatcher& d = device.dispatcher();
    AnalyserState& la = device.analyser();
    // Payload sizes the host reads after dropping the length and type bytes.
    auto zeros = [](std::size_t n) {
        return [n](const Frame&, Response& out) { out.Reply(kAnalyserReplyType, std::vector<std::uint8_t>(n, 0)); };
    };
    d.AddClass(3, kApp, zeros(1));
    d.Add(3, 3, kApp, [&la](const Frame& f, Response& out) {  // LaWriteReg
        la.registers[f.at(3) & 15] = f.at(4);
        out.Reply(kAnalyserReplyType, {0});
    });
    d.Add(3, 4, kApp, [&la](const Frame& f, Response& out) {  // LaReadReg
        out.Reply(kAnalyserReplyType, {la.registers[f.at(3) & 15]});
    });
    d.Add(3, 0x61, kApp, zeros(20));  // LaReadStatus
    d.Add(3, 0x62, kApp, zeros(60));  // LaReadSamples
    d.Add(3, 0x64, kApp, zeros(6));   // LaReadPosition
}

}  // namespace quillon::sim
