#pragma once
// The instrument's JTAG engine: the programmer sub-commands load its
// registers (count, TMS bits, control byte, TDI data) and a step then runs
// clock by clock through the TAP of the FPGA on the box.
//
// A control byte arms a step. The step runs on the next JtagRun; the mode
// byte or a TDO read run an armed step too, so that a sequence which never
// sends JtagRun (the identification probe) still clocks its scans. A TDO read
// returns the bits shifted out by the data clocks of the last shift, in
// order, continuing where the previous read stopped.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "simulator/jtag/bits.h"
#include "simulator/jtag/fpga.h"
#include "simulator/jtag/tap.h"

namespace quillon::sim::jtag {

class Engine {
public:
    explicit Engine(std::unique_ptr<Fpga> fpga);

    // The sub-commands. False when the engine refuses the request.
    void WriteRegister(std::uint16_t reg, std::uint8_t value);
    bool Run(std::uint32_t timeoutMs);
    void SetCount(std::uint16_t countMinusOne);
    bool SetMode(std::uint8_t mode);
    void SetControl(std::uint8_t control);
    void SetTms(std::uint8_t tms);
    // `data` holds (bitCount + 7) / 8 bytes.
    bool LoadTdi(std::uint16_t bitCount, std::span<const std::uint8_t> data);
    std::vector<std::uint8_t> ReadTdo(std::size_t count);

    // The instrument restarted: its registers are cleared; the FPGA and its TAP keep their state.
    void ResetRegisters();

    // One line per register update: "IR <length> <hex>" or "DR <length> <hex>".
    void SetTraceSink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }
    // The lines kept in memory; once they hold kTraceMemoryLimit characters
    // further lines go to the sink only.
    const std::vector<std::string>& trace() const { return trace_; }
    static constexpr std::size_t kTraceMemoryLimit = 64u << 20;

    TapState state() const { return state_; }
    Fpga& fpga() { return *fpga_; }
    const Fpga& fpga() const { return *fpga_; }
    std::uint8_t Register(std::uint16_t reg) const;
    std::uint8_t mode() const { return mode_; }

private:
    // Runs the armed step; false for a control byte the engine does not know.
    bool Execute();
    // One TCK; returns TDO as sampled in this clock.
    bool Clock(bool tms, bool tdi);
    void Trace(const char* kind, const Bits& bits);

    std::unique_ptr<Fpga> fpga_;
    TapState state_ = TapState::Idle;

    std::map<std::uint16_t, std::uint8_t> registers_;
    std::uint32_t count_ = 1;  // bits or clocks of the next step
    std::uint8_t mode_ = 0;
    std::uint8_t control_ = 0;
    std::uint8_t tms_ = 0;
    bool armed_ = false;
    Bits tdi_;

    Bits tdo_;                 // shifted out by the last shift step
    std::size_t tdoRead_ = 0;  // bytes of it read so far

    // The register being shifted: what Capture loaded and every bit shifted in since.
    Bits captured_;
    Bits shifted_;

    std::function<void(const std::string&)> sink_;
    std::vector<std::string> trace_;
    std::size_t traceChars_ = 0;
};

}  // namespace quillon::sim::jtag
