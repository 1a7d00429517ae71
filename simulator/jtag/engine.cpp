#include "simulator/jtag/engine.h"

namespace quillon::sim::jtag {

namespace {
bool IsShift(TapState s) { return s == TapState::DrShift || s == TapState::IrShift; }
}  // namespace

// At power-on the instrument resets the chain and leaves it in Run-Test/Idle,
// where every compiled program expects to find it.
Engine::Engine(std::unique_ptr<Fpga> fpga) : fpga_(std::move(fpga)) { fpga_->Reset(); }

void Engine::WriteRegister(std::uint16_t reg, std::uint8_t value) { registers_[reg] = value; }

std::uint8_t Engine::Register(std::uint16_t reg) const {
    auto it = registers_.find(reg);
    return it == registers_.end() ? 0 : it->second;
}

bool Engine::Run(std::uint32_t) { return !armed_ || Execute(); }

void Engine::SetCount(std::uint16_t countMinusOne) { count_ = std::uint32_t(countMinusOne) + 1; }

bool Engine::SetMode(std::uint8_t mode) {
    mode_ = mode;
    return !armed_ || Execute();
}

void Engine::SetControl(std::uint8_t control) {
    control_ = control;
    armed_ = true;
}

void Engine::SetTms(std::uint8_t tms) { tms_ = tms; }

bool Engine::LoadTdi(std::uint16_t bitCount, std::span<const std::uint8_t> data) {
    if (data.size() < (std::size_t(bitCount) + 7) / 8) return false;
    tdi_ = Bits::FromBytes(data, bitCount);
    return true;
}

std::vector<std::uint8_t> Engine::ReadTdo(std::size_t count) {
    if (armed_) Execute();
    std::vector<std::uint8_t> out(count, 0);
    const auto& bytes = tdo_.bytes();
    for (std::size_t i = 0; i < count && tdoRead_ < bytes.size(); ++i) out[i] = bytes[tdoRead_++];
    return out;
}

void Engine::ResetRegisters() {
    registers_.clear();
    count_ = 1;
    mode_ = control_ = tms_ = 0;
    armed_ = false;
    tdi_.clear();
    tdo_.clear();
    tdoRead_ = 0;
}

bool Engine::Execute() {
    armed_ = false;
    auto tms = [this](int i) { return ((tms_ >> i) & 1) != 0; };
    if (control_ >= 0x78 && control_ <= 0x7F) {
        for (int i = 0; i < control_ - 0x77; ++i) Clock(tms(i), false);
        return true;
    }
    if (control_ >= 0x40 && control_ < 0x78) {
        // e TMS values before the data, the value in position e with the last
        // data bit, the rest after it; the other data bits go with TMS 0.
        const int e = (control_ >> 3) & 7, t = (control_ & 7) + 1;
        if (t < e + 1) return false;
        for (int i = 0; i < e; ++i) Clock(tms(i), false);
        tdo_.clear();
        tdo_.reserve(count_);
        tdoRead_ = 0;
        for (std::uint32_t k = 0; k < count_; ++k) tdo_.Push(Clock(k + 1 == count_ && tms(e), tdi_[k]));
        for (int i = e + 1; i < t; ++i) Clock(tms(i), false);
        return true;
    }
    if (control_ == 0x80) {
        for (std::uint32_t k = 0; k < count_; ++k) Clock(false, false);
        return true;
    }
    return false;
}

bool Engine::Clock(bool tms, bool tdi) {
    bool tdo = true;  // TDO floats outside the shift states; the line is pulled high
    if (IsShift(state_)) {
        // A shift register of the captured length: what went in comes out that many clocks later.
        const std::size_t i = shifted_.size(), n = captured_.size();
        tdo = i < n ? captured_[i] : shifted_[i - n];
        shifted_.Push(tdi);
    } else if (state_ == TapState::Idle) {
        fpga_->IdleClocks(1);
    }
    state_ = NextTapState(state_, tms);
    switch (state_) {
        case TapState::Reset: fpga_->Reset(); break;
        case TapState::DrCapture:
            captured_ = fpga_->CaptureDr();
            shifted_.clear();
            break;
        case TapState::IrCapture:
            captured_ = Bits::FromWord(fpga_->irCapture(), std::size_t(fpga_->irLength()));
            shifted_.clear();
            break;
        // The fixed TAP paths pass through the update states without a shift
        // (a pause state goes round to reach its shift state): only an update
        // that follows a shift writes the register.
        case TapState::DrUpdate:
            if (!shifted_.empty()) {
                Trace("DR", shifted_);
                fpga_->UpdateDr(shifted_);
                shifted_.clear();
            }
            break;
        case TapState::IrUpdate:
            if (!shifted_.empty()) {
                Trace("IR", shifted_);
                const std::size_t n = captured_.size(), k = shifted_.size();
                std::uint32_t ir = 0;
                for (std::size_t j = 0; j < n; ++j)
                    if (j + k < n ? captured_[j + k] : shifted_[j + k - n]) ir |= 1u << j;
                fpga_->UpdateIr(ir);
                shifted_.clear();
            }
            break;
        default: break;
    }
    return tdo;
}

void Engine::Trace(const char* kind, const Bits& bits) {
    if (!sink_ && traceChars_ >= kTraceMemoryLimit) return;
    std::string line = std::string(kind) + " " + std::to_string(bits.size()) + " " + bits.Hex();
    if (sink_) sink_(line);
    if (traceChars_ < kTraceMemoryLimit) {
        traceChars_ += line.size();
        trace_.push_back(std::move(line));
    }
}

}  // namespace quillon::sim::jtag
