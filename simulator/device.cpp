/*
 * Implements the instrument side of the link: frame checksums, reply and data packets, a
 * three-level command dispatcher, and the device with its factory flash and base commands. The
 * constructor fills the flash first, then lets each function of the box install its handlers, and
 * powers on last. Handlers capture the device by reference. Dispatch picks the narrowest
 * registered key for a frame and refuses application-only commands while the boot loader runs.
 */
#include "simulator/device.h"

#include <algorithm>

#include "simulator/arm/probe.h"
#include "simulator/box/commands.h"
#include "simulator/jtag/commands.h"

namespace quillon::sim {

namespace {
// A packet carries its length in one byte, so no packet may pass 255 bytes.
constexpr std::size_t kMaxPacket = 255;

void PutLe32(std::vector<std::uint8_t>& v, std::uint32_t w) {
    for (int i = 0; i < 4; ++i) v.push_back(std::uint8_t(w >> (8 * i)));
}

// True when [address, address + count) overlaps the firmware area. The 64-bit end keeps an address
// near the top of the 32-bit range from wrapping, and a zero count never overlaps.
bool TouchesFirmware(std::uint32_t address, std::uint64_t count) {
    std::uint64_t end = std::uint64_t(address) + count;
    return count > 0 && address < instrument::kFirmwareStart + instrument::kFirmwareLength &&
        end > instrument::kFirmwareStart;
}

// The board's row; an unknown name (refused by the simulator's options) gets the default board.
const jtag::FpgaModel& BoardOf(const DeviceConfig& config) {
    const jtag::FpgaModel* model = jtag::FindFpga(config.fpga);
    return model ? *model : *jtag::FindFpga(kDefaultFpga);
}

// The board's FPGA answers with the configured identification word, or with the board's own when
// none is given.
std::unique_ptr<jtag::Fpga> FpgaOnTheBox(const DeviceConfig& config) {
    const jtag::FpgaModel& board = BoardOf(config);
    return board.make(config.idcode.value_or(board.idcode));
}
}  // namespace

bool ChecksumOk(std::span<const std::uint8_t> frame) {
    std::uint8_t sum = 0;
    for (auto b : frame) sum = std::uint8_t(sum + b);
    return sum == 0;
}

void Response::Reply(std::uint8_t type, std::span<const std::uint8_t> body) {
    // The body is cut to 252 bytes so that L = n + 3 fits in a byte. The last byte negates the
    // sum, so the whole packet sums to 0. Example: [4, 2, 1] sums to 7, so the checksum is 249.
    std::size_t n = std::min(body.size(), kMaxPacket - 3);
    std::vector<std::uint8_t> p;
    p.reserve(n + 3);
    p.push_back(std::uint8_t(n + 3));
    p.push_back(type);
    p.insert(p.end(), body.begin(), body.begin() + n);
    std::uint8_t sum = 0;
    for (auto b : p) sum = std::uint8_t(sum + b);
    p.push_back(std::uint8_t(-sum));
    packets.push_back(std::move(p));
}

void Response::Data(std::uint8_t type, std::span<const std::uint8_t> payload) {
    // With no checksum byte, the payload may take 253 bytes.
    std::size_t n = std::min(payload.size(), kMaxPacket - 2);
    std::vector<std::uint8_t> p{std::uint8_t(n + 2), type};
    p.insert(p.end(), payload.begin(), payload.begin() + n);
    packets.push_back(std::move(p));
}

void Dispatcher::AddClass(std::uint8_t cls, Availability where, Handler h) {
    // Registering the same key again replaces the earlier handler.
    entries_[{cls, -1, -1}] = {where, std::move(h)};
}

void Dispatcher::Add(std::uint8_t cls, std::uint8_t command, Availability where, Handler h) {
    entries_[{cls, command, -1}] = {where, std::move(h)};
}

void Dispatcher::AddSub(std::uint8_t cls, std::uint8_t command, std::uint8_t sub, Availability where, Handler h) {
    entries_[{cls, command, sub}] = {where, std::move(h)};
}

bool Dispatcher::Dispatch(const Frame& frame, Mode mode, Response& out) const {
    if (frame.size() < 3) return false;
    // In a four-byte frame, byte 3 is the checksum rather than a sub-command, so such a frame only
    // matches command and class handlers.
    const Key keys[] = {{frame.cls(), frame.command(), frame.size() > 4 ? frame.at(3) : -1},
                        {frame.cls(), frame.command(), -1},
                        {frame.cls(), -1, -1}};
    for (const auto& key : keys) {
        auto it = entries_.find(key);
        if (it == entries_.end()) continue;
        // The first key found decides the outcome. An application-only handler found in boot
        // loader mode ends the search unanswered; it does not fall back to a broader key.
        if (it->second.where == Availability::ApplicationOnly && mode != Mode::Application) return false;
        it->second.handler(frame, out);
        return true;
    }
    return false;
}

Device::Device(const DeviceConfig& config)
    : config_(config),
      box_(config.design, config.boxTime ? config.boxTime : box::Box::TimeSource(box::Box::SteadyNanoseconds)),
      la_(config.laTime ? config.laTime : la::Unit::TimeSource(box::Box::SteadyNanoseconds), config.laLoopback),
      jtag_(FpgaOnTheBox(config)) {
    // Factory state: boot loader, firmware and analysis function all programmed.
    std::vector<std::uint8_t> filler(Flash::kSize);
    for (std::uint32_t i = 0; i < Flash::kSize; ++i) filler[i] = FillerByte(Flash::kBase + i);
    flash_.Store(Flash::kBase, filler);
    if (config_.blank) {
        // A blank device erases every page from the firmware start to the end of flash and keeps
        // everything below the firmware start.
        for (std::uint32_t a = instrument::kFirmwareStart; a < Flash::kBase + Flash::kSize; a += Flash::kPageSize)
            flash_.ErasePage(a);
    } else {
        flash_.StoreWord(instrument::kFirmwareVersionAddress, config_.firmwareVersion);
        flash_.StoreWord(instrument::kFirmwareVersionComplementAddress, ~config_.firmwareVersion);
        flash_.StoreWord(instrument::kAnalysisVersionAddress, config_.analysisVersion);
    }
    InstallInstrumentCommands();
    InstallBoxCommands(*this);
    InstallJtagCommands(*this);
    InstallMeasurementCommands(*this);
    InstallAnalyserCommands(*this);
    InstallArmProbe(*this, config_.arm);
    // PowerOn comes last because it picks the mode from the flash written just above.
    PowerOn();
}

std::uint32_t Device::HardwareId() const { return BoardOf(config_).hardwareId; }

void Device::Handle(const Frame& frame, Response& out) { dispatcher_.Dispatch(frame, mode_, out); }

void Device::DoRestart(Restart kind) {
    // The receive buffer is cleared, so a data block sent before the restart is gone for a later
    // FlashBlock or BoxLoadPanel.
    receive_.fill(0);
    box_.InstrumentRestart();
    jtag_.ResetRegisters();   // the FPGA on the box keeps its configuration
    la_.InstrumentRestart();  // the generator's output keeps playing
    // A start falls back to the boot loader when the firmware is not valid. Restart::None leaves
    // the mode as it is.
    if (kind == Restart::EnterBootLoader) mode_ = Mode::BootLoader;
    else if (kind == Restart::StartApplication) mode_ = flash_.FirmwareValid() ? Mode::Application : Mode::BootLoader;
}

void Device::PowerOn() { DoRestart(Restart::StartApplication); }

void Device::InstallInstrumentCommands() {
    using A = Availability;
    // Data block: [n+6, 0, offset lo, offset hi, n, data..., checksum] into the receive buffer.
    dispatcher_.AddClass(0, A::Always, [this](const Frame& f, Response&) {
        // Example: offset 16 with n 8 needs a 14-byte frame and writes receive bytes 16 … 23.
        std::size_t offset = f.Le16(2), n = f.at(4);
        // A block that does not match its own length or would run past the
        // buffer is dropped whole rather than written in part.
        if (f.size() != n + 6 || offset + n > receive_.size()) return;
        std::copy_n(f.bytes().begin() + 5, n, receive_.begin() + offset);
    });

    dispatcher_.Add(1, 1, A::Always, [this](const Frame&, Response& out) {
        std::uint32_t version = flash_.ReadWord(instrument::kFirmwareVersionAddress);
        out.Reply(2, {1, kHardwareRevision, 0, std::uint8_t(InApplication() ? 1 : 0), 'E', std::uint8_t(version)});
    });

    dispatcher_.Add(1, 3, A::Always, [this](const Frame&, Response& out) {
        std::vector<std::uint8_t> body{3};
        PutLe32(body, config_.identifyAsSimulator ? instrument::kSimulatorSerialNumber : kSerialNumber);
        PutLe32(body, HardwareId());
        out.Reply(2, body);
    });

    // FlashBlock [11, 1, 7, program, address LE32, count LE16].
    dispatcher_.Add(1, 7, A::Always, [this](const Frame& f, Response& out) {
        // A frame that is too short gets no reply at all.
        if (f.size() < 11) return;
        std::uint8_t program = f.at(3);
        std::uint32_t address = f.Le32(4);
        std::uint32_t count = f.Le16(8);
        bool ok = false;
        // The running application cannot rewrite the code it runs from: the
        // firmware area is the boot loader's business.
        bool ownCode = InApplication() &&
            TouchesFirmware(program == 0 ? address / Flash::kPageSize * Flash::kPageSize : address,
                            program == 0 ? Flash::kPageSize : count);
        // An erase is checked against the whole page that holds the address. A program request
        // whose count exceeds the receive buffer falls through with ok false.
        if (ownCode) {
            ok = false;
        } else if (program == 0) {
            ok = flash_.ErasePage(address);
        } else if (program == 1 && count <= receive_.size()) {
            auto block = receive_;  // the buffer itself stays as the host sent it
            DescrambleWords(block, instrument::kScrambleKeyA, instrument::kScrambleKeyB);
            ok = flash_.Program(address, std::span<const std::uint8_t>(block.data(), count));
        }
        out.Reply(2, {2, std::uint8_t(ok ? 1 : 0)});
    });

    // ReadMemory [9, 1, 8, address LE32, count]; as many bytes as one packet holds.
    dispatcher_.Add(1, 8, A::Always, [this](const Frame& f, Response& out) {
        if (f.size() < 9) return;
        std::uint32_t address = f.Le32(3);
        // Capped at 251, so the sub byte, the data and the 3 framing bytes stay within 255.
        std::size_t count = std::min<std::size_t>(f.at(7), kMaxPacket - 4);
        std::vector<std::uint8_t> body{8};
        for (std::size_t i = 0; i < count; ++i) body.push_back(flash_.Read(address + std::uint32_t(i)));
        out.Reply(2, body);
    });

    // These send no reply packet; they only mark the response with the restart to follow.
    dispatcher_.Add(1, 9, A::Always, [](const Frame&, Response& out) { out.restart = Restart::EnterBootLoader; });
    dispatcher_.Add(1, 10, A::Always, [](const Frame&, Response& out) { out.restart = Restart::StartApplication; });
}

}  // namespace quillon::sim
