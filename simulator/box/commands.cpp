#include "simulator/box/commands.h"

#include "simulator/device.h"

namespace quillon::sim {

namespace {
constexpr std::uint8_t kBoxCommand = 19;
constexpr std::uint8_t kReplyType = 2;
}  // namespace

void InstallBoxCommands(Device& device) {
    Dispatcher& d = device.dispatcher();
    constexpr auto kApp = Availability::ApplicationOnly;
    // Every command first catches up with what programming did to the FPGA.
    auto on = [&device](std::uint8_t sub, std::function<void(box::Box&, const Frame&)> action) {
        return [&device, sub, action = std::move(action)](const Frame& f, Response& out) {
            box::Box& b = device.box();
            b.FollowFpga(device.jtag().fpga());
            if (action) action(b, f);
            out.Reply(kReplyType, {kBoxCommand, sub});
        };
    };
    d.AddSub(1, kBoxCommand, 1, kApp, on(1, nullptr));  // BoxPoll
    d.AddSub(1, kBoxCommand, 5, kApp, on(5, [](box::Box& b, const Frame&) { b.Prepare(); }));
    d.AddSub(1, kBoxCommand, 16, kApp, on(16, [](box::Box& b, const Frame&) { b.Stop(); }));
    // BoxLoadPanel: the image came just before as a data block.
    d.AddSub(1, kBoxCommand, 3, kApp, on(3, [&device](box::Box& b, const Frame&) {
                 const auto& rx = device.receiveBuffer();
                 b.LoadPanel(std::span<const std::uint8_t>(rx.data(), box::kPanelImageSize));
             }));
    // BoxSetKeys: the 14 key states from frame byte 4; a frame too short to carry them changes nothing.
    d.AddSub(1, kBoxCommand, 6, kApp, on(6, [](box::Box& b, const Frame& f) {
                 if (f.size() >= 4 + box::kKeys + 1) b.SetKeys(f.bytes().subspan(4, box::kKeys));
             }));
    d.AddSub(1, kBoxCommand, 7, kApp, on(7, [](box::Box& b, const Frame& f) {  // BoxSetClocks
                 if (f.size() >= 7) b.SetClocks(f.at(4), f.at(5));
             }));
    d.AddSub(1, kBoxCommand, 4, kApp, [&device](const Frame&, Response& out) {  // BoxReadPanel
        box::Box& b = device.box();
        b.FollowFpga(device.jtag().fpga());
        out.Reply(kReplyType, b.ReadPanel());
    });
}

}  // namespace quillon::sim
