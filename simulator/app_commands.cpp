#include "simulator/app_commands.h"

#include <algorithm>

#include "simulator/device.h"

namespace quillon::sim {

namespace {
constexpr std::uint8_t kMultiCommand = 12;  // measurements and programmer (jtag/) share it
constexpr std::uint8_t kReplyType = 2;
constexpr std::uint8_t kAnalyserReplyType = 3;
constexpr auto kApp = Availability::ApplicationOnly;

// The analysis image in flash decides which function the class-3 commands reach.
la::Unit& Current(Device& device) {
    la::Unit& u = device.la();
    u.Select(la::FunctionOf(device.flash().ReadWord(instrument::kAnalysisVersionAddress)));
    return u;
}
}  // namespace

void InstallMeasurementCommands(Device& device) {
    // ReadMeasurements: eight little-endian words at reply bytes 3..18.
    device.dispatcher().AddSub(1, kMultiCommand, 12, kApp, [&device](const Frame&, Response& out) {
        auto words = Current(device).Measurements();
        std::vector<std::uint8_t> body{kMultiCommand};
        for (auto w : words) {
            body.push_back(std::uint8_t(w));
            body.push_back(std::uint8_t(w >> 8));
        }
        out.Reply(kReplyType, body);
    });
}

void InstallAnalyserCommands(Device& device) {
    Dispatcher& d = device.dispatcher();
    auto reply = [](Response& out, std::span<const std::uint8_t> body) { out.Reply(kAnalyserReplyType, body); };
    // Any other class-3 code gets a short answer rather than silence; the
    // debug probe installs its own codes next to these.
    d.AddClass(3, kApp, [](const Frame&, Response& out) { out.Reply(kAnalyserReplyType, {0}); });
    d.Add(3, 3, kApp, [&device](const Frame& f, Response& out) {  // LaWriteReg
        Current(device).WriteRegister(f.at(3) & 15, f.at(4));
        out.Reply(kAnalyserReplyType, {0});
    });
    d.Add(3, 4, kApp, [&device](const Frame& f, Response& out) {  // LaReadReg
        out.Reply(kAnalyserReplyType, {Current(device).ReadRegister(f.at(3) & 15)});
    });
    d.Add(3, 0x60, kApp, [&device](const Frame& f, Response& out) {  // LaSetup
        std::array<std::uint8_t, 10> bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = f.at(3 + i);
        Current(device).Setup(bytes);
        out.Reply(kAnalyserReplyType, {0});
    });
    d.Add(3, 0x61, kApp, [&device, reply](const Frame&, Response& out) {  // LaReadStatus
        reply(out, Current(device).ReadStatus());
    });
    d.Add(3, 0x62, kApp, [&device, reply](const Frame&, Response& out) {  // LaReadSamples
        reply(out, Current(device).ReadSamples());
    });
    d.Add(3, 0x63, kApp, [&device](const Frame& f, Response& out) {  // WgSetup
        std::array<std::uint8_t, 4> bytes{f.at(3), f.at(4), f.at(5), f.at(6)};
        // A table longer than the wave memory is refused: reply byte 1.
        bool accepted = Current(device).WgSetup(bytes);
        out.Reply(kAnalyserReplyType, {std::uint8_t(accepted ? 0 : 1)});
    });
    d.Add(3, 0x64, kApp, [&device, reply](const Frame&, Response& out) {  // LaReadPosition
        reply(out, Current(device).ReadPosition());
    });
    d.Add(3, 0x65, kApp, [&device](const Frame&, Response& out) {  // WgStoreBlock
        Current(device).StoreBlock(device.receiveBuffer());
        out.Reply(kAnalyserReplyType, {0});
    });
}

}  // namespace quillon::sim
