#pragma once
// The host's side of the JTAG engine for tests: the programmer sub-commands
// as frames on the line (or as calls on an engine in the same process), and
// the steps a compiled SVF program turns into, encoded the way the host's
// stream player sends them. Written apart from the host's player so that a
// mistake on one side is not mirrored on the other.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "simulator/jtag/engine.h"
#include "simulator/tests/host_side.h"

namespace quillon::sim::test {

class JtagSink {
public:
    virtual ~JtagSink() = default;
    virtual void WriteRegister(std::uint16_t reg, std::uint8_t value) = 0;
    virtual void Run(std::uint32_t timeoutMs) = 0;
    virtual void SetCount(std::uint16_t countMinusOne) = 0;
    virtual void SetMode(std::uint8_t mode) = 0;
    virtual void SetControl(std::uint8_t control) = 0;
    virtual void SetTms(std::uint8_t tms) = 0;
    virtual void LoadTdi(std::uint16_t bits, const Bytes& data) = 0;
    virtual Bytes ReadTdo(std::uint16_t count) = 0;
};

// Frames through a real line; every reply is checked for its type and sub-command.
class LineSink : public JtagSink {
public:
    explicit LineSink(HostSide& host) : host_(host) {}
    void WriteRegister(std::uint16_t reg, std::uint8_t value) override;
    void Run(std::uint32_t timeoutMs) override;
    void SetCount(std::uint16_t countMinusOne) override;
    void SetMode(std::uint8_t mode) override;
    void SetControl(std::uint8_t control) override;
    void SetTms(std::uint8_t tms) override;
    void LoadTdi(std::uint16_t bits, const Bytes& data) override;
    Bytes ReadTdo(std::uint16_t count) override;
    int failures = 0;  // replies missing or of the wrong kind

private:
    std::optional<Bytes> Command(const Bytes& body);
    HostSide& host_;
};

// Straight into an engine, for the long corpus programs.
class EngineSink : public JtagSink {
public:
    explicit EngineSink(jtag::Engine& engine) : engine_(engine) {}
    void WriteRegister(std::uint16_t reg, std::uint8_t value) override { engine_.WriteRegister(reg, value); }
    void Run(std::uint32_t timeoutMs) override { engine_.Run(timeoutMs); }
    void SetCount(std::uint16_t countMinusOne) override { engine_.SetCount(countMinusOne); }
    void SetMode(std::uint8_t mode) override { engine_.SetMode(mode); }
    void SetControl(std::uint8_t control) override { engine_.SetControl(control); }
    void SetTms(std::uint8_t tms) override { engine_.SetTms(tms); }
    void LoadTdi(std::uint16_t bits, const Bytes& data) override { engine_.LoadTdi(bits, data); }
    Bytes ReadTdo(std::uint16_t count) override { return engine_.ReadTdo(count); }

private:
    jtag::Engine& engine_;
};

// SVF-level steps: TAP moves along the fixed paths, scans with their entry
// and exit paths, run-test clocks; the TAP is assumed to start in IDLE.
class StepWriter {
public:
    explicit StepWriter(JtagSink& sink) : sink_(sink) {}

    // The identification probe: IR scan of `instruction`, then 32 bits of `tdiWord` read back.
    std::uint32_t Probe(int irLength, std::uint32_t instruction, std::uint32_t tdiWord);
    // Walks to `state` ("IDLE", "RESET", "IRPAUSE", "DRPAUSE").
    void Move(const std::string& state);
    // A scan of `bits` bits from the current state, ending in `end`; returns the
    // bits shifted out, (bits + 7) / 8 bytes, read back after every chunk.
    Bytes Scan(bool ir, std::size_t bits, const Bytes& tdi, const std::string& end = "IDLE");
    void RunTest(std::uint32_t clocks);  // in the current state, which must be stable

    const std::string& state() const { return state_; }

private:
    void Tms(const std::string& path);  // a path, rightmost value first
    Bytes ReadBack(std::size_t bytes);
    JtagSink& sink_;
    std::string state_ = "IDLE";
};

// The bits of an SVF hexadecimal vector, least significant first.
Bytes HexVector(const std::string& hex, std::size_t bits);

}  // namespace quillon::sim::test
