#pragma once
// The FPGA on the box's JTAG chain as its test access port sees it: an
// instruction register and the data registers each instruction selects.
// The engine walks the TAP; the device model decides what a register
// captures and what an update does.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simulator/jtag/bits.h"

namespace quillon::sim::jtag {

struct FpgaState {
    std::string device;  // its name in SimulatedFpgas()
    std::uint32_t idcode = 0;
    std::uint32_t instruction = 0;
    // GW1NR9: its status register. EP4CE15: bit 0 CONF_DONE, bit 1 user mode.
    std::uint32_t status = 0;
    bool configured = false;  // a complete configuration has been loaded
    bool userMode = false;    // the configured design runs
    // The configuration as the device took it in: bits in shift order, and
    // packed into bytes in the order the device assembles them (EP4CE15: first
    // bit into bit 0; GW1NR9: first bit into bit 7).
    Bits configurationBits;
    std::vector<std::uint8_t> configuration;
};

class Fpga {
public:
    virtual ~Fpga() = default;
    virtual int irLength() const = 0;
    // What Capture-IR loads: 01 in the two low bits, as every 1149.1 device does.
    virtual std::uint32_t irCapture() const { return 1; }
    // Test-Logic-Reset: IDCODE selected, configuration untouched.
    virtual void Reset() = 0;
    virtual void UpdateIr(std::uint32_t instruction) = 0;
    // Capture-DR of the register the instruction selects; its size is the register's length.
    virtual Bits CaptureDr() = 0;
    // Update-DR with every bit shifted in since Capture-DR, first bit first.
    virtual void UpdateDr(const Bits& shifted) = 0;
    // Clocks spent in Run-Test/Idle.
    virtual void IdleClocks(std::uint64_t count) = 0;
    virtual FpgaState State() const = 0;
    // The configured design runs.
    virtual bool userMode() const = 0;
    // Counts the changes of the configuration (cleared, loaded, started); 0 until the first.
    virtual std::uint32_t generation() const = 0;
};

std::unique_ptr<Fpga> MakeEp4ce15(std::uint32_t idcode);
std::unique_ptr<Fpga> MakeGw1nr9(std::uint32_t idcode);

inline constexpr const char* kEp4ce15 = "ep4ce15";
inline constexpr const char* kGw1nr9 = "gw1nr9";

// The FPGAs a simulated box can carry, one row each.
struct FpgaModel {
    const char* name;          // as the simulator's options spell it
    std::uint32_t idcode;      // the device's own identification word
    std::uint32_t hardwareId;  // the instrument's second information word with this board
    std::unique_ptr<Fpga> (*make)(std::uint32_t idcode);
};
const std::vector<FpgaModel>& SimulatedFpgas();
// The row of `name`; null for a name the simulator does not know.
const FpgaModel* FindFpga(const std::string& name);
std::vector<std::string> SimulatedFpgaNames();

// The FPGA called `device`; `idcode` replaces the device's own identification
// word (another member of the family on the same socket). Null for an unknown name.
std::unique_ptr<Fpga> MakeFpga(const std::string& device, std::optional<std::uint32_t> idcode = std::nullopt);

constexpr std::uint32_t kEp4ce15Idcode = 0x020F20DD;
// Bits of one complete configuration under PROGRAM: the EP4CE15's, and the
// EP4CE22's (whose die the 10CL025 shares, identification 0x020F30DD) as
// Quartus writes it into the 10CL025's programming file.
constexpr std::size_t kEp4ce15ConfigurationBits = 4086848;
constexpr std::size_t kEp4ce22ConfigurationBits = 5748760;
constexpr std::uint32_t kGw1nr9Idcode = 0x1100481B;

}  // namespace quillon::sim::jtag
