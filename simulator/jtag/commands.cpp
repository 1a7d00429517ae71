#include "simulator/jtag/commands.h"

#include <algorithm>

#include "simulator/device.h"

namespace quillon::sim {

namespace {
constexpr std::uint8_t kMultiCommand = 12;
constexpr std::uint8_t kReplyType = 2;
// Reply bytes the TDO data may take: the packet holds 255, less length, type, sub-command and checksum.
constexpr std::size_t kMaxTdoBytes = 251;

// The host checks nothing in these replies; the second byte says whether the
// engine took the request, for anyone watching the line.
void Ack(Response& out, std::uint8_t sub, bool ok) { out.Reply(kReplyType, {sub, std::uint8_t(ok ? 1 : 0)}); }
}  // namespace

void InstallJtagCommands(Device& device) {
    Dispatcher& d = device.dispatcher();
    jtag::Engine& jtag = device.jtag();
    constexpr auto kApp = Availability::ApplicationOnly;

    // Frames shorter than their command's layout are line damage and get no answer.
    d.AddSub(1, kMultiCommand, 20, kApp, [&jtag](const Frame& f, Response& out) {  // JtagWriteRegister
        if (f.size() < 8) return;
        jtag.WriteRegister(f.Be16(4), f.at(6));
        Ack(out, 20, true);
    });
    d.AddSub(1, kMultiCommand, 21, kApp, [&jtag](const Frame& f, Response& out) {  // JtagRun
        if (f.size() < 9) return;
        Ack(out, 21, jtag.Run(f.Be32(4)));
    });
    d.AddSub(1, kMultiCommand, 22, kApp, [&jtag](const Frame& f, Response& out) {  // JtagSetCount
        if (f.size() < 7) return;
        jtag.SetCount(f.Be16(4));
        Ack(out, 22, true);
    });
    d.AddSub(1, kMultiCommand, 23, kApp, [&jtag](const Frame& f, Response& out) {  // JtagSetMode
        if (f.size() < 6) return;
        Ack(out, 23, jtag.SetMode(f.at(4)));
    });
    d.AddSub(1, kMultiCommand, 24, kApp, [&jtag](const Frame& f, Response& out) {  // JtagSetControl
        if (f.size() < 6) return;
        jtag.SetControl(f.at(4));
        Ack(out, 24, true);
    });
    d.AddSub(1, kMultiCommand, 25, kApp, [&jtag](const Frame& f, Response& out) {  // JtagSetTms
        if (f.size() < 6) return;
        jtag.SetTms(f.at(4));
        Ack(out, 25, true);
    });
    // JtagLoadTdi: up to 32 bits travel in the frame; longer data came ahead
    // of it as a data block. More than the receive buffer holds is refused
    // rather than shifted from stale memory.
    d.AddSub(1, kMultiCommand, 26, kApp, [&device, &jtag](const Frame& f, Response& out) {
        if (f.size() < 11) return;
        const std::uint16_t bits = f.Be16(4);
        const std::size_t bytes = (std::size_t(bits) + 7) / 8;
        bool ok;
        if (bits > 32) {
            const auto& rx = device.receiveBuffer();
            ok = bytes <= rx.size() && jtag.LoadTdi(bits, std::span<const std::uint8_t>(rx.data(), bytes));
        } else {
            ok = jtag.LoadTdi(bits, f.bytes().subspan(6, 4));
        }
        Ack(out, 26, ok);
    });
    // JtagReadTdo: the next n captured bytes from reply byte 3 on.
    d.AddSub(1, kMultiCommand, 27, kApp, [&jtag](const Frame& f, Response& out) {
        if (f.size() < 7) return;
        auto tdo = jtag.ReadTdo(std::min<std::size_t>(f.Be16(4), kMaxTdoBytes));
        std::vector<std::uint8_t> body{27};
        body.insert(body.end(), tdo.begin(), tdo.end());
        out.Reply(kReplyType, body);
    });
}

}  // namespace quillon::sim
