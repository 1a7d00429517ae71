// Replies from the instrument as the link reads them: the input's first
// bytes choose a command, the rest is what the instrument sends back. It goes
// through a pseudo-terminal into the link's own serial reader, so framing,
// bulk packets, reply checks and the commands' read-out are the program's.
// Zeros follow the input: a packet cut short is completed and the next length
// byte (0) ends the exchange at once, instead of waiting out the time limit.
#include <cstdlib>
#include <memory>

#include "armdriver/emulator.h"
#include "fuzz/fuzz_input.h"
#include "link/link.h"
#include "testing/pty_peer.h"

using namespace quillon;

namespace {

struct Bench {
    Bench() {
        ::setenv("QUILLON_NO_SYSFS", "1", 1);
        peer = std::make_unique<quillon::testing::PtyPeer>(dir.path());
        link = std::make_unique<quillon::link::Link>(platform::PortDirectory(dir.path()));
    }
    quillon::testing::TempDir dir;
    std::unique_ptr<quillon::testing::PtyPeer> peer;
    std::unique_ptr<quillon::link::Link> link;
};

// What the pseudo-terminal holds without the writer waiting for the reader.
constexpr std::size_t kMaxReply = 2048;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Bench bench;
    fuzz::Reader r(data, size);
    std::uint8_t command = r.Byte();
    std::uint8_t a = r.Byte(), b = r.Byte();
    if (r.RestSize() > kMaxReply) return -1;
    quillon::link::Link& l = *bench.link;
    l.OpenLink(std::uint16_t(bench.peer->number()));
    std::vector<std::uint8_t> reply(r.Rest(), r.Rest() + r.RestSize());
    reply.resize(reply.size() + 300, 0);
    bench.peer->Write(reply);

    arm::Emulator emu(l);
    switch (command % 16) {
        case 0: (void)l.Identify(1, 0); break;
        case 1: l.ReadInstrumentInfo(); break;
        case 2: (void)l.ReadMemory(0x08000000u, a); break;
        case 3: (void)l.ReadMeasurements(); break;
        case 4: (void)l.JtagReadTdo(std::uint16_t(a << 8 | b)); break;
        case 5: {
            l.SetInstrumentReady(true);
            quillon::link::BoxPanelReply panel;
            l.BoxReadPanel(panel);
            break;
        }
        case 6: (void)l.LaReadStatus(); break;
        case 7: (void)l.LaReadSamples(); break;
        case 8: (void)l.LaReadPosition(); break;
        case 9: l.FlashBlock(1, 0x08000000u, std::uint16_t(a << 8 | b)); break;
        case 10: (void)l.LaReadReg(a); break;
        case 11: {
            std::array<std::uint32_t, 8> words{};
            emu.ReadIdentity(words);
            break;
        }
        case 12: {
            std::array<std::uint32_t, 13> regs{};
            emu.ReadRegisters(a, b & 1, regs.data());
            break;
        }
        case 13: {
            std::uint8_t out[64 * 4];
            emu.ReadMemory(0x20000000u, a % 64, out);
            break;
        }
        case 14: {
            std::uint32_t dhcsr = 0;
            emu.ReadStatus(dhcsr);
            break;
        }
        default: {
            std::uint32_t r0 = 0;
            emu.ReadR0(r0);
            break;
        }
    }
    (void)bench.peer->Drain(0);
    l.CloseLink();
    return 0;
}
