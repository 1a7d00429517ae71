#include "simulator/app_commands.h"

#include <algorithm>

#include "simulator/device.h"

namespace quillon::sim {

namespace {
constexpr std::uint8_t kBoxCommand = 19;
constexpr std::uint8_t kMultiCommand = 12;  // measurements and programmer (jtag/) share it
constexpr std::uint8_t kReplyType = 2;
constexpr std::uint8_t kAnalyserReplyType = 3;
constexpr auto kApp = Availability::ApplicationOnly;
}  // namespace

void InstallBoxCommands(Device& device) {
    Dispatcher& d = device.dispatcher();
    BoxState& box = device.box();
    auto ack = [](std::uint8_t sub) {
        return [sub](const Frame&, Response& out) { out.Reply(kReplyType, {kBoxCommand, sub}); };
    };
    d.AddSub(1, kBoxCommand, 1, kApp, ack(1));  // BoxPoll
    d.AddSub(1, kBoxCommand, 5, kApp, [&box](const Frame&, Response& out) {  // BoxPrepare
        box.prepared = true;
        out.Reply(kReplyType, {kBoxCommand, 5});
    });
    d.AddSub(1, kBoxCommand, 16, kApp, [&box](const Frame&, Response& out) {  // BoxStop
        box.panelLoaded = false;
        out.Reply(kReplyType, {kBoxCommand, 16});
    });
    d.AddSub(1, kBoxCommand, 3, kApp, [&device, &box](const Frame&, Response& out) {  // BoxLoadPanel
        const auto& rx = device.receiveBuffer();
        box.panelImage.assign(rx.begin(), rx.begin() + kPanelImageSize);
        box.panelLoaded = true;
        out.Reply(kReplyType, {kBoxCommand, 3});
    });
    d.AddSub(1, kBoxCommand, 6, kApp, [&box](const Frame& f, Response& out) {  // BoxSetKeys
        if (f.size() < 4 + box.keyStates.size()) return;
        for (std::size_t i = 0; i < box.keyStates.size(); ++i) box.keyStates[i] = f.at(4 + i);
        out.Reply(kReplyType, {kBoxCommand, 6});
    });
    d.AddSub(1, kBoxCommand, 7, kApp, [&box](const Frame& f, Response& out) {  // BoxSetClocks
        box.clocks = {f.at(4), f.at(5)};
        out.Reply(kReplyType, {kBoxCommand, 7});
    });
    // BoxReadPanel: bytes 3..8 IO levels, 9..10 key levels, 11..24 key values,
    // 31 mode status (offsets from the length byte). Until the panel model
    // drives the IO lines, the keys read back as the host set them.
    d.AddSub(1, kBoxCommand, 4, kApp, [&box](const Frame&, Response& out) {
        std::vector<std::uint8_t> body(kPanelStateSize - 2, 0);
        body[0] = kBoxCommand;
        std::copy(box.keyStates.begin(), box.keyStates.end(), body.begin() + (11 - 2));
        out.Reply(kReplyType, body);
    });
}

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
