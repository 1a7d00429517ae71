// The Cyclone IV E: 10-bit instructions, configuration through the PROGRAM
// register, CONF_DONE read through CHECK_STATUS, user mode after STARTUP.
#include "simulator/jtag/fpga.h"

namespace quillon::sim::jtag {

namespace {
constexpr std::uint32_t kPulseNconfig = 0x001;
constexpr std::uint32_t kProgram = 0x002;
constexpr std::uint32_t kStartup = 0x003;
constexpr std::uint32_t kCheckStatus = 0x004;
constexpr std::uint32_t kIdcode = 0x006;
constexpr std::uint32_t kUsercode = 0x007;
// The status chain: CONF_DONE sits at bit 286 of 732.
constexpr std::size_t kStatusLength = 732;
constexpr std::size_t kConfDoneBit = 286;

// The configuration length of the family member the identification word
// names (its version nibble aside).
std::size_t ConfigurationBits(std::uint32_t idcode) {
    return (idcode & 0x0FFFFFFF) == 0x020F30DD ? kEp4ce22ConfigurationBits : kEp4ce15ConfigurationBits;
}

class Ep4ce15 : public Fpga {
public:
    explicit Ep4ce15(std::uint32_t idcode) : idcode_(idcode), length_(ConfigurationBits(idcode)) {}

    int irLength() const override { return 10; }
    void Reset() override { instruction_ = kIdcode; }

    void UpdateIr(std::uint32_t instruction) override {
        instruction_ = instruction;
        // Selecting PROGRAM (or pulsing nCONFIG) clears the device and waits for a new configuration.
        if (instruction == kProgram || instruction == kPulseNconfig) {
            ++generation_;
            confDone_ = false;
            userMode_ = false;
            bits_.clear();
        }
    }

    Bits CaptureDr() override {
        switch (instruction_) {
            case kIdcode: return Bits::FromWord(idcode_, 32);
            case kUsercode: return Bits::FromWord(0xFFFFFFFF, 32);
            case kCheckStatus: {
                Bits b;
                for (std::size_t i = 0; i < kStatusLength; ++i) b.Push(i == kConfDoneBit && confDone_);
                return b;
            }
            default: return Bits::FromWord(0, 1);  // BYPASS and everything this model leaves out
        }
    }

    void UpdateDr(const Bits& shifted) override {
        if (instruction_ != kProgram || confDone_) return;
        bits_ = shifted;
        // CONF_DONE rises only for exactly the device's configuration; a
        // stream cut short or run on too long leaves the device unconfigured.
        confDone_ = bits_.size() == length_;
        ++generation_;
    }

    void IdleClocks(std::uint64_t count) override {
        if (instruction_ == kStartup && confDone_ && !userMode_ && count > 0) {
            userMode_ = true;
            ++generation_;
        }
    }

    FpgaState State() const override {
        FpgaState s;
        s.device = kEp4ce15;
        s.idcode = idcode_;
        s.instruction = instruction_;
        s.status = (confDone_ ? 1u : 0u) | (userMode_ ? 2u : 0u);
        s.configured = confDone_;
        s.userMode = userMode_;
        s.configurationBits = bits_;
        s.configuration = bits_.bytes();  // the first bit goes into bit 0 of each byte
        return s;
    }

    bool userMode() const override { return userMode_; }
    std::uint32_t generation() const override { return generation_; }

private:
    std::uint32_t generation_ = 0;
    std::uint32_t idcode_;
    std::size_t length_;
    std::uint32_t instruction_ = kIdcode;
    bool confDone_ = false;
    bool userMode_ = false;
    Bits bits_;
};
}  // namespace

std::unique_ptr<Fpga> MakeEp4ce15(std::uint32_t idcode) { return std::make_unique<Ep4ce15>(idcode); }

}  // namespace quillon::sim::jtag
