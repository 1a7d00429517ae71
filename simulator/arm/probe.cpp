#include "simulator/arm/probe.h"

#include <vector>

#include "simulator/device.h"

namespace quillon::sim {

namespace {
constexpr std::uint8_t kClass = 3;
constexpr std::uint8_t kReplyType = 3;
constexpr auto kApp = Availability::ApplicationOnly;

void Put32(std::vector<std::uint8_t>& v, std::uint32_t w) {
    for (int i = 0; i < 4; ++i) v.push_back(std::uint8_t(w >> (8 * i)));
}
void Ack(Response& out, bool ok = true) { out.Reply(kReplyType, {std::uint8_t(ok ? 'Z' : 'N')}); }
}  // namespace

Stm32Target& ArmProbe::target() {
    std::lock_guard lock(mutex_);
    if (!target_) target_ = std::make_unique<Stm32Target>(config_);
    return *target_;
}

std::shared_ptr<ArmProbe> InstallArmProbe(Device& device, const ArmTargetConfig& config) {
    auto probe = std::make_shared<ArmProbe>(config);
    // A programmed box runs its firmware whether or not a debugger ever attaches.
    if (config.runAtPowerOn && config.corePresent) probe->target().ResetRun();
    Dispatcher& d = device.dispatcher();
    auto add = [&d, probe](std::uint8_t code, std::function<void(Stm32Target&, const Frame&, Response&)> h) {
        d.Add(kClass, code, kApp, [probe, h](const Frame& f, Response& out) { h(probe->target(), f, out); });
    };
    bool present = config.corePresent;

    add(0x01, [](Stm32Target&, const Frame&, Response& out) { Ack(out); });  // EmuSetOption
    add(0x40, [present](Stm32Target& t, const Frame&, Response& out) { Ack(out, present && t.ok()); });
    add(0x41, [present](Stm32Target& t, const Frame&, Response& out) {  // EmuReadIdentity
        std::vector<std::uint8_t> body;
        std::uint32_t words[8] = {};
        if (present && t.ok()) {
            words[0] = t.config().idcode;
            words[5] = t.config().cpuid;
            words[6] = t.Dhcsr();
        }
        for (auto w : words) Put32(body, w);
        out.Reply(kReplyType, body);
    });
    add(0x42, [](Stm32Target&, const Frame&, Response& out) {  // EmuReadDebugInfo
        std::vector<std::uint8_t> body;
        std::uint32_t words[8] = {};
        words[6] = (Stm32Target::kComparators << 4) | 1;  // FP_CTRL: NUM_CODE, enabled
        words[7] = 0x40000000;                            // trace: one port, SWO
        for (auto w : words) Put32(body, w);
        out.Reply(kReplyType, body);
    });
    add(0x45, [](Stm32Target&, const Frame&, Response& out) { Ack(out); });  // EmuRunMode
    add(0x46, [](Stm32Target& t, const Frame&, Response& out) {              // EmuReadR0
        std::vector<std::uint8_t> body;
        Put32(body, t.ReadRegister(0));
        out.Reply(kReplyType, body);
    });
    add(0x47, [](Stm32Target& t, const Frame& f, Response& out) {  // EmuWriteCallRegisters
        static constexpr int kSel[11] = {0, 1, 2, 3, 9, 13, 14, 15, 16, 17, 18};
        for (int i = 0; i < 11; ++i) t.WriteRegister(kSel[i], f.Le32(3 + 4 * std::size_t(i)));
        Ack(out);
    });
    add(0x48, [](Stm32Target& t, const Frame&, Response& out) {  // EmuResetHalt
        int status = t.ResetHalt();
        std::vector<std::uint8_t> body;
        Put32(body, t.Dhcsr());
        body.push_back(std::uint8_t(status));
        out.Reply(kReplyType, body);
    });
    add(0x49, [](Stm32Target& t, const Frame&, Response& out) {
        t.ResetRun();
        Ack(out);
    });
    add(0x4A, [](Stm32Target&, const Frame&, Response& out) { Ack(out); });  // EmuPostReset
    add(0x50, [](Stm32Target& t, const Frame& f, Response& out) {            // EmuReadMemory
        std::size_t words = std::min<std::size_t>(f.at(3), 60);
        std::vector<std::uint8_t> body(words * 4);
        t.ReadMemory(f.Le32(4), body.data(), body.size());
        out.Reply(kReplyType, body);
    });
    add(0x51, [](Stm32Target& t, const Frame& f, Response& out) {  // EmuWriteMemory
        std::size_t words = f.at(3);
        // A frame that does not carry the words it announces is not written at all.
        if (f.size() == words * 4 + 9) t.WriteMemory(f.Le32(4), f.bytes().data() + 8, words * 4);
        Ack(out);
    });
    add(0x52, [](Stm32Target& t, const Frame& f, Response& out) {  // EmuReadRegisters
        std::vector<std::uint8_t> body;
        if (f.at(4) == 0) {
            for (int r = 0; r <= 12; ++r) Put32(body, t.ReadRegister(r));
        } else {
            for (int r = 13; r <= 20; ++r) Put32(body, r == 19 ? 0 : t.ReadRegister(r));
            Put32(body, t.Dhcsr());
        }
        out.Reply(kReplyType, body);
    });
    add(0x53, [](Stm32Target& t, const Frame& f, Response& out) {  // EmuWriteRegisters
        if (f.at(4) == 0 && f.size() == 58) {
            for (int r = 0; r <= 12; ++r) t.WriteRegister(r, f.Le32(5 + 4 * std::size_t(r)));
        } else if (f.at(4) == 1 && f.size() == 38) {
            // SP is written through MSP and PSP, which are written after it.
            for (int r = 13; r <= 20; ++r)
                if (r != 19) t.WriteRegister(r, f.Le32(5 + 4 * std::size_t(r - 13)));
        }
        Ack(out);
    });
    add(0x54, [](Stm32Target& t, const Frame&, Response& out) {
        t.Run();
        Ack(out);
    });
    add(0x55, [](Stm32Target& t, const Frame&, Response& out) {
        t.Step();
        Ack(out);
    });
    add(0x56, [](Stm32Target& t, const Frame&, Response& out) {  // EmuReadStatus
        std::vector<std::uint8_t> body;
        Put32(body, t.Dhcsr());
        Put32(body, 0);
        out.Reply(kReplyType, body);
    });
    add(0x57, [](Stm32Target& t, const Frame&, Response& out) {
        t.Halt();
        Ack(out);
    });
    add(0x58, [](Stm32Target& t, const Frame& f, Response& out) {  // EmuSetComparators
        std::vector<std::uint32_t> words;
        std::size_t first = 0, count = 0;
        if (f.size() == 4 * std::size_t(f.at(3)) + 5) {  // clear form: count, zero words
            count = f.at(3);
            first = 4;
        } else if (f.size() == 4 * std::size_t(f.at(4)) + 6) {  // set form: live flag, count, words
            count = f.at(4);
            first = 5;
        }
        for (std::size_t i = 0; i < count; ++i) words.push_back(f.Le32(first + 4 * i));
        t.SetComparators(words);
        Ack(out);
    });
    add(0x59, [](Stm32Target& t, const Frame& f, Response& out) {
        t.SaveRam(f.Le32(3), f.Le16(7));
        Ack(out);
    });
    add(0x5A, [](Stm32Target& t, const Frame& f, Response& out) {
        t.RestoreRam(f.Le32(3), f.Le16(7));
        Ack(out);
    });
    add(0x5B, [](Stm32Target& t, const Frame& f, Response& out) {  // EmuReadFpuRegisters
        int batch = f.at(4);
        int first = batch * 10, n = batch == 2 ? 13 : 10;
        std::vector<std::uint8_t> body;
        for (int i = 0; i < n; ++i) Put32(body, t.ReadFpu(first + i));
        out.Reply(kReplyType, body);
    });
    add(0x5C, [](Stm32Target& t, const Frame& f, Response& out) {
        t.WriteFpu(f.at(3), f.Le32(4));
        Ack(out);
    });
    add(0x70, [](Stm32Target&, const Frame&, Response& out) { Ack(out); });  // EmuRunPoll
    return probe;
}

}  // namespace quillon::sim
