#pragma once
// The instrument's side of the link, without any I/O: frames in, packets
// out. Commands are looked up in a dispatcher by class, command and
// sub-command, so each function of the box (panel, JTAG engine, analyser,
// debug probe) installs its own handlers next to its own state.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "simulator/app_commands.h"
#include "simulator/arm/stm32.h"
#include "simulator/box/box.h"
#include "simulator/defaults.h"
#include "simulator/flash.h"
#include "simulator/jtag/engine.h"
#include "simulator/la/unit.h"

namespace quillon::sim {

// One frame as it came off the line: [L, class, command, params..., checksum].
class Frame {
public:
    explicit Frame(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t size() const { return bytes_.size(); }
    std::uint8_t cls() const { return at(1); }
    std::uint8_t command() const { return at(2); }
    // Byte i counted from the length byte; 0 beyond the frame.
    std::uint8_t at(std::size_t i) const { return i < bytes_.size() ? bytes_[i] : 0; }
    std::uint16_t Le16(std::size_t i) const { return std::uint16_t(at(i) | at(i + 1) << 8); }
    std::uint32_t Le32(std::size_t i) const { return Le16(i) | std::uint32_t(Le16(i + 2)) << 16; }
    std::uint16_t Be16(std::size_t i) const { return std::uint16_t(at(i) << 8 | at(i + 1)); }
    std::uint32_t Be32(std::size_t i) const { return std::uint32_t(Be16(i)) << 16 | Be16(i + 2); }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    std::span<const std::uint8_t> bytes_;
};

// True when all bytes of the frame add up to 0 modulo 256.
bool ChecksumOk(std::span<const std::uint8_t> frame);

enum class Restart { None, EnterBootLoader, StartApplication };

// What the device sends back for one frame, in order, and whether it restarts afterwards.
struct Response {
    std::vector<std::vector<std::uint8_t>> packets;
    Restart restart = Restart::None;

    // A reply packet [L, type, body..., checksum]; L counts every byte. The
    // body is cut where L would pass 255.
    void Reply(std::uint8_t type, std::span<const std::uint8_t> body);
    void Reply(std::uint8_t type, std::initializer_list<std::uint8_t> body) {
        Reply(type, std::span<const std::uint8_t>(body.begin(), body.size()));
    }
    // A data packet [L, type, payload...] (type 0 first, 6 further); no checksum,
    // the host counts every byte after the type as payload.
    void Data(std::uint8_t type, std::span<const std::uint8_t> payload);
    bool empty() const { return packets.empty(); }
};

enum class Mode { BootLoader, Application };
// Where a command is answered. The boot loader knows only the few commands it
// needs to replace the firmware; everything else waits for the application.
enum class Availability { Always, ApplicationOnly };

using Handler = std::function<void(const Frame&, Response&)>;

class Dispatcher {
public:
    // A handler for every frame of a class (data blocks, whose command byte is an offset).
    void AddClass(std::uint8_t cls, Availability where, Handler h);
    void Add(std::uint8_t cls, std::uint8_t command, Availability where, Handler h);
    // A handler for a sub-command carried in the frame's fourth byte.
    void AddSub(std::uint8_t cls, std::uint8_t command, std::uint8_t sub, Availability where, Handler h);

    // Runs the narrowest handler available in `mode`. False when the
    // frame is not answered at all (unknown, or not available in this mode).
    bool Dispatch(const Frame& frame, Mode mode, Response& out) const;

private:
    struct Entry {
        Availability where;
        Handler handler;
    };
    // (class, command, sub); -1 stands for "any".
    using Key = std::tuple<int, int, int>;
    std::map<Key, Entry> entries_;
};

struct DeviceConfig {
    bool blank = false;
    std::uint32_t firmwareVersion = kDefaultFirmwareVersion;
    std::uint32_t analysisVersion = kDefaultAnalysisVersion;
    std::string fpga = kDefaultFpga;
    std::optional<std::uint32_t> idcode;  // another identification word for the FPGA
    std::string design = kDefaultDesign;  // what the FPGA runs from power-on
    box::Box::TimeSource boxTime;         // empty: the steady clock
    la::Unit::TimeSource laTime;          // empty: the steady clock
    bool laLoopback = false;              // the analyser samples the generator's output
    ArmTargetConfig arm;                  // the microcontroller behind the debug probe
    // The instrument tells the host that it is simulated (serial number "QSIM");
    // off, it answers with a serial number of the maker's kind, like a real box.
    bool identifyAsSimulator = true;
};

constexpr std::uint8_t kHardwareRevision = 2;
constexpr std::uint32_t kSerialNumber = 0x20261214;  // a real box's kind of serial number

class Device {
public:
    explicit Device(const DeviceConfig& config);
    // Handlers hold references into the device: it stays where it was built.
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // One frame with a good checksum; `out` stays empty when the device keeps quiet.
    void Handle(const Frame& frame, Response& out);

    Mode mode() const { return mode_; }
    bool InApplication() const { return mode_ == Mode::Application; }
    // The restart that a command asked for: the boot loader comes up, and it
    // starts the application only when the firmware area holds one.
    void DoRestart(Restart kind);
    // Power-on (plugging in): the boot loader starts a valid application at once.
    void PowerOn();

    Flash& flash() { return flash_; }
    const Flash& flash() const { return flash_; }
    std::array<std::uint8_t, instrument::kDataBlockSize>& receiveBuffer() { return receive_; }
    Dispatcher& dispatcher() { return dispatcher_; }
    const DeviceConfig& config() const { return config_; }
    std::uint32_t HardwareId() const;

    box::Box& box() { return box_; }
    la::Unit& la() { return la_; }
    jtag::Engine& jtag() { return jtag_; }
    const jtag::Engine& jtag() const { return jtag_; }

private:
    void InstallInstrumentCommands();

    DeviceConfig config_;
    Mode mode_ = Mode::Application;
    Flash flash_;
    std::array<std::uint8_t, instrument::kDataBlockSize> receive_{};
    Dispatcher dispatcher_;
    box::Box box_;
    la::Unit la_;
    jtag::Engine jtag_;
};

}  // namespace quillon::sim
