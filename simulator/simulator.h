#pragma once
// The simulated instrument on a pseudo-terminal, registered as a serial port
// so that the host finds and opens it like the real box. It runs on its own
// thread; several may run in one process, each with its own ports directory.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simulator/arm/stm32.h"
#include "simulator/box/box.h"
#include "simulator/defaults.h"
#include "simulator/jtag/fpga.h"

namespace quillon::sim {

// The real instrument's line: about 1 MB/s, and a millisecond before every reply.
inline constexpr long kUsbRateBytesPerS = 1000000;
inline constexpr int kUsbLatencyUs = 1000;

struct Options {
    bool blank = false;  // boot loader only: firmware and analysis function erased
    std::uint32_t firmwareVersion = kDefaultFirmwareVersion;
    std::uint32_t analysisVersion = kDefaultAnalysisVersion;
    std::string fpga = kDefaultFpga;  // a name of jtag::SimulatedFpgas()
    // Another identification word for the FPGA (a family member on the same socket).
    std::optional<std::uint32_t> idcode;
    // Every JTAG register update is written here as a line, "IR <length> <hex>"
    // or "DR <length> <hex>"; empty for none.
    std::filesystem::path jtagTrace;
    // The design the FPGA runs from power-on (box::KnownDesigns()).
    std::string design = kDefaultDesign;
    // Test hook: the box's clock generators run only when AdvanceBoxClock says so.
    bool manualBoxClock = false;
    // The logic analyser samples the waveform generator's output instead of the built-in test signals.
    bool laLoopback = false;
    // Test hook: the analyser's and generator's time passes only when AdvanceLaClock says so.
    bool manualLaClock = false;
    // "", "no-reply", "truncate", "garbage", "bad-checksum", "wrong-type",
    // "unplug-after=N", "vanish[=N]", "slow=MS"
    std::string fault;
    // The line: by default the pace of the real box's full-speed USB line, so
    // that whatever goes wrong with a real instrument's timing goes wrong here
    // too. Tests that only look at the bytes may ask for FastLine().
    long rateBytesPerS = kUsbRateBytesPerS;  // 0 = unlimited
    int latencyUs = kUsbLatencyUs;           // added before every reply
    std::filesystem::path portsDir;          // empty = platform::DefaultPortsDir()
    std::string description = "USB Serial Device";
    int firstPortNumber = 3;
    int reenumerateMs = 300;
    // Test hook: every class-1 reply comes after two data packets (30 and 20 payload bytes).
    bool bulkAhead = false;
    // The microcontroller behind the debug probe (IDCODE, core, flash image).
    ArmTargetConfig arm;
    // Off: the instrument does not tell the host that it is simulated, as a
    // real box would not (tests of what the host keeps from a real instrument).
    bool identifyAsSimulator = true;

    // No line delays at all: for tests that exchange many frames and look
    // only at their content.
    Options& FastLine() {
        rateBytesPerS = 0;
        latencyUs = 0;
        return *this;
    }
};

struct Fault {
    // BadChecksum: the reply's checksum byte is off by one. WrongType: class-3
    // commands are answered with type 2 and the others with type 3 (checksum
    // still right). Vanish: the N-th frame is not answered; the line hangs up
    // at once and the port vanishes, coming back later as after UnplugAfter.
    enum class Kind { None, NoReply, Truncate, Garbage, BadChecksum, WrongType, UnplugAfter, Vanish, Slow };
    Kind kind = Kind::None;
    long value = 0;  // frames for UnplugAfter and Vanish, milliseconds for Slow
};
// Nothing when the text names no fault kind or carries a bad number.
std::optional<Fault> ParseFault(const std::string& text);

class Simulator {
public:
    explicit Simulator(Options options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the pseudo-terminal, registers the port and starts serving. False
    // when the options are unusable or no port could be created.
    bool Start();
    void Stop();
    bool running() const;

    // The current registration; -1 and "" while the device is away (restart, unplugged).
    int portNumber() const;
    std::string devicePath() const;
    std::string friendlyName() const;

    // Called on the simulator's thread whenever the device appears (friendly
    // name and device path) or vanishes (both empty). It must not call Stop,
    // Unplug or Replug: those wait for that very thread.
    void SetPresenceCallback(std::function<void(const std::string&, const std::string&)> callback);

    // Thread-safe views for tests.
    std::vector<std::uint8_t> FlashSnapshot() const;  // 128 KiB from 0x08000000
    bool InApplication() const;
    std::uint64_t FramesReceived() const;
    std::uint64_t ChecksumErrors() const;
    int Reenumerations() const;  // restarts through EnterBootloader/StartApplication

    // The FPGA on the box: identification, status, what its configuration holds.
    jtag::FpgaState Fpga() const;
    // The JTAG register updates so far, as the trace file has them.
    std::vector<std::string> JtagTrace() const;
    // The experiment box: line levels, keys, LEDs and digits as the panel image maps them.
    box::BoxView Box() const;
    // With manualBoxClock: lets this much time pass for the clock generators.
    void AdvanceBoxClock(std::uint64_t nanoseconds);
    // With manualLaClock: lets this much time pass for the analyser and the generator.
    void AdvanceLaClock(std::uint64_t nanoseconds);
    // A register of the JTAG engine as JtagWriteRegister left it (0 when never written).
    std::uint8_t JtagRegister(std::uint16_t reg) const;

    // Replaces the fault; false (and the fault unchanged) for an unknown one.
    bool SetFault(const std::string& fault);
    // Pulls the cable: the port vanishes until Replug(), which powers the device
    // up again. Both return once done.
    void Unplug();
    void Replug();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillon::sim
