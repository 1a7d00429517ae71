#pragma once
// The instrument's JTAG engine as the player and the probe drive it: one
// method per programmer sub-command. `LinkJtagPort` sends them over the
// instrument link; tests may stand in a scripted engine where no instrument
// can run.
#include <cstdint>
#include <vector>

namespace quillon::link {
class Link;
}

namespace quillon::fpga {

class JtagPort {
public:
    virtual ~JtagPort() = default;
    virtual void WriteRegister(std::uint16_t reg, std::uint8_t value) = 0;  // sub-command 20
    virtual void Run(std::uint32_t timeoutMs) = 0;                          // 21
    virtual void SetCount(std::uint16_t countMinusOne) = 0;                 // 22
    virtual void SetMode(std::uint8_t mode) = 0;                            // 23
    virtual void SetControl(std::uint8_t control) = 0;                      // 24
    virtual void SetTms(std::uint8_t tms) = 0;                              // 25
    // `data` holds (bitCount + 7) / 8 bytes.
    virtual void LoadTdi(std::uint16_t bitCount, const std::uint8_t* data) = 0;  // 26
    // The next `count` (at most 48) captured bytes of the last scan.
    virtual std::vector<std::uint8_t> ReadTdo(std::uint16_t count) = 0;  // 27
    // True once the connection has failed: later commands do nothing.
    virtual bool Failed() const = 0;
    // The engine belongs to the simulated instrument (designs made for the
    // simulated FPGA may be played into it and into nothing else).
    virtual bool PeerIsSimulated() const { return false; }
};

// The real engine behind the instrument link.
class LinkJtagPort : public JtagPort {
public:
    explicit LinkJtagPort(link::Link& link) : link_(link) {}
    void WriteRegister(std::uint16_t reg, std::uint8_t value) override;
    void Run(std::uint32_t timeoutMs) override;
    void SetCount(std::uint16_t countMinusOne) override;
    void SetMode(std::uint8_t mode) override;
    void SetControl(std::uint8_t control) override;
    void SetTms(std::uint8_t tms) override;
    void LoadTdi(std::uint16_t bitCount, const std::uint8_t* data) override;
    std::vector<std::uint8_t> ReadTdo(std::uint16_t count) override;
    bool Failed() const override;
    bool PeerIsSimulated() const override;
    link::Link& link() { return link_; }

private:
    link::Link& link_;
};

}  // namespace quillon::fpga
