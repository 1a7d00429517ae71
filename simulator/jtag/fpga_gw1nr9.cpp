// The GW1NR9: 8-bit instructions; the SRAM is erased and written only
// between CONFIG_ENABLE and CONFIG_DISABLE, and the status register tells
// the programmer how it went.
#include "simulator/jtag/fpga.h"

namespace quillon::sim::jtag {

namespace {
// Eight-bit instruction codes. A code without a case in UpdateIr only selects what CaptureDr
// returns, and that is a single 0 bit unless it is IDCODE, USERCODE or READ_STATUS.
constexpr std::uint32_t kNoop = 0x02;
constexpr std::uint32_t kEraseSram = 0x05;
constexpr std::uint32_t kXferDone = 0x09;
constexpr std::uint32_t kIdcode = 0x11;
constexpr std::uint32_t kInitAddress = 0x12;
constexpr std::uint32_t kUsercode = 0x13;
constexpr std::uint32_t kConfigEnable = 0x15;
constexpr std::uint32_t kXferWrite = 0x17;
constexpr std::uint32_t kConfigDisable = 0x3A;
constexpr std::uint32_t kReadStatus = 0x41;

// Status register bits.
constexpr std::uint32_t kCrcError = 1u << 0;
// kMemoryErased is set by an erase, kEditMode spans CONFIG_ENABLE to CONFIG_DISABLE, and kValid
// with kDone, or kCrcError, records how the last load ended.
constexpr std::uint32_t kMemoryErased = 1u << 5;
constexpr std::uint32_t kEditMode = 1u << 7;
constexpr std::uint32_t kValid = 1u << 12;
constexpr std::uint32_t kDone = 1u << 13;
constexpr std::uint32_t kReady = 1u << 15;
constexpr std::uint32_t kPowerOn = 1u << 16;

// A whole SRAM image as the programmer writes it: the file's 258574 bytes
// between 60 and 244 bytes of 0xFF padding.
constexpr std::size_t kImageBits = (60 + 258574 + 244) * 8;

class Gw1nr9 : public Fpga {
public:
    explicit Gw1nr9(std::uint32_t idcode) : idcode_(idcode) {}

    int irLength() const override { return 8; }
    void Reset() override { instruction_ = kIdcode; }

    // Erase, address reset and disable act only while kEditMode is set, so a sequence that skips
    // CONFIG_ENABLE leaves the SRAM and status untouched.
    void UpdateIr(std::uint32_t instruction) override {
        instruction_ = instruction;
        switch (instruction) {
            case kConfigEnable: status_ |= kEditMode; break;
            case kEraseSram:
                if (!(status_ & kEditMode)) break;
                bits_.clear();
                written_ = false;
                ++generation_;
                // Erasing drops the outcome of any earlier load and marks the memory erased;
                // generation counts this as a configuration change.
                status_ = (status_ | kMemoryErased) & ~(kValid | kDone | kCrcError);
                break;
            case kInitAddress:
                // Restarts the image, so bits written afterwards replace the earlier ones instead
                // of following them.
                if (status_ & kEditMode) bits_.clear();
                break;
            case kConfigDisable:
                if (!(status_ & kEditMode)) break;
                status_ &= ~kEditMode;
                // Leaving configuration mode starts the design when a whole image came in.
                if (written_) {
                    // written_ means at least one XFER_WRITE update arrived since the last erase
                    // or disable. Only exactly kImageBits, (60 + 258574 + 244) * 8 = 2071024 bits,
                    // sets valid and done; a shorter or longer stream sets kCrcError.
                    ++generation_;
                    if (bits_.size() == kImageBits) status_ |= kValid | kDone;
                    else status_ |= kCrcError;
                    written_ = false;
                }
                break;
            case kNoop:
            case kXferDone:
            default: break;
        }
    }

    Bits CaptureDr() override {
        switch (instruction_) {
            case kIdcode: return Bits::FromWord(idcode_, 32);
            case kUsercode: return Bits::FromWord(0, 32);
            case kReadStatus: return Bits::FromWord(status_, 32);
            // Every other instruction, XFER_WRITE included, captures one 0 bit, like a bypass
            // register.
            default: return Bits::FromWord(0, 1);
        }
    }

    void UpdateDr(const Bits& shifted) override {
        // Each accepted update appends, so one image may arrive over several DR scans.
        if (instruction_ != kXferWrite || !(status_ & kEditMode)) return;
        for (std::size_t i = 0; i < shifted.size(); ++i) bits_.Push(shifted[i]);
        written_ = true;
    }

    // Run-Test/Idle clocks play no part here: the design starts when CONFIG_DISABLE closes a whole
    // image.
    void IdleClocks(std::uint64_t) override {}

    FpgaState State() const override {
        FpgaState s;
        s.device = kGw1nr9;
        s.idcode = idcode_;
        s.instruction = instruction_;
        s.status = status_;
        s.configured = (status_ & kDone) != 0;
        s.userMode = s.configured;
        s.configurationBits = bits_;
        // The device assembles its bytes most significant bit first.
        s.configuration.assign(bits_.size() / 8, 0);
        // Only whole bytes are packed, so trailing bits beyond a multiple of eight appear only in
        // configurationBits; bits 1,0,0,0,0,0,0,1 give 0x81.
        for (std::size_t i = 0; i < s.configuration.size() * 8; ++i)
            if (bits_[i]) s.configuration[i / 8] = std::uint8_t(s.configuration[i / 8] | 0x80u >> (i % 8));
        return s;
    }

    bool userMode() const override { return (status_ & kDone) != 0; }
    std::uint32_t generation() const override { return generation_; }

private:
    std::uint32_t generation_ = 0;
    std::uint32_t idcode_;
    std::uint32_t instruction_ = kIdcode;
    // At power-on the status reports ready and powered, with nothing configured.
    std::uint32_t status_ = kReady | kPowerOn;
    bool written_ = false;
    Bits bits_;
};
}  // namespace

std::unique_ptr<Fpga> MakeGw1nr9(std::uint32_t idcode) { return std::make_unique<Gw1nr9>(idcode); }

}  // namespace quillon::sim::jtag
