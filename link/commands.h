#pragma once
// Every command the host sends to the instrument, named once: its frame
// class, its command byte, the sub-command that leads the parameters where
// one command byte carries a family of operations (the programmer's and the
// experiment box's), and whether the instrument answers it. The link builds
// every frame from these rows; nobody counts length bytes by hand.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace quillon::link {

enum class FrameClass : std::uint8_t {
    DataBlock = 0,   // the command byte is the low byte of the block offset
    Instrument = 1,  // the instrument itself, its programmer and the experiment box
    Analysis = 3,    // logic analyser, waveform generator and the ARM emulator
};

struct Command {
    static constexpr std::int16_t kNoSub = -1;

    FrameClass frameClass;
    std::uint8_t code;
    std::int16_t sub = kNoSub;  // else the first parameter byte
    bool answered = true;       // false: the instrument sends nothing back
};

// The largest frame is 255 bytes: length byte, class, command and checksum
// leave this many for the parameters (a sub-command included).
inline constexpr std::size_t kMaxParameterBytes = 251;

// The parameters of one frame, each value in the byte order its command asks for.
class Parameters {
public:
    Parameters() = default;
    Parameters(std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) Byte(b);
    }

    Parameters& Byte(std::uint8_t b) {
        if (size_ < bytes_.size()) bytes_[size_++] = b;
        else overflow_ = true;
        return *this;
    }
    Parameters& Le16(std::uint16_t v) { return Byte(std::uint8_t(v)).Byte(std::uint8_t(v >> 8)); }
    Parameters& Le32(std::uint32_t v) { return Le16(std::uint16_t(v)).Le16(std::uint16_t(v >> 16)); }
    Parameters& Be16(std::uint16_t v) { return Byte(std::uint8_t(v >> 8)).Byte(std::uint8_t(v)); }
    Parameters& Be32(std::uint32_t v) { return Be16(std::uint16_t(v >> 16)).Be16(std::uint16_t(v)); }
    Parameters& Bytes(std::span<const std::uint8_t> data) {
        for (std::uint8_t b : data) Byte(b);
        return *this;
    }
    Parameters& Zeros(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) Byte(0);
        return *this;
    }

    std::span<const std::uint8_t> bytes() const { return {bytes_.data(), size_}; }
    // More was added than any frame can carry; such parameters are never sent.
    bool overflow() const { return overflow_; }

private:
    std::array<std::uint8_t, kMaxParameterBytes> bytes_{};
    std::size_t size_ = 0;
    bool overflow_ = false;
};

namespace commands {

// Command bytes that carry a family of operations, told apart by a sub-command.
inline constexpr std::uint8_t kProgrammer = 12;
inline constexpr std::uint8_t kBox = 19;

constexpr FrameClass kInstrument = FrameClass::Instrument;
constexpr FrameClass kAnalysis = FrameClass::Analysis;

// ---- the instrument ----
inline constexpr Command Identify{kInstrument, 1};
inline constexpr Command ReadInstrumentInfo{kInstrument, 3};
inline constexpr Command FlashBlock{kInstrument, 7};
inline constexpr Command ReadMemory{kInstrument, 8};
inline constexpr Command EnterBootloader{kInstrument, 9, Command::kNoSub, false};
inline constexpr Command StartApplication{kInstrument, 10, Command::kNoSub, false};
inline constexpr Command ReadMeasurements{kInstrument, kProgrammer, 12};

// ---- the programmer's JTAG engine ----
inline constexpr Command JtagWriteRegister{kInstrument, kProgrammer, 20};
inline constexpr Command JtagRun{kInstrument, kProgrammer, 21};
inline constexpr Command JtagSetCount{kInstrument, kProgrammer, 22};
inline constexpr Command JtagSetMode{kInstrument, kProgrammer, 23};
inline constexpr Command JtagSetControl{kInstrument, kProgrammer, 24};
inline constexpr Command JtagSetTms{kInstrument, kProgrammer, 25};
inline constexpr Command JtagLoadTdi{kInstrument, kProgrammer, 26};
inline constexpr Command JtagReadTdo{kInstrument, kProgrammer, 27};

// ---- the experiment box ----
inline constexpr Command BoxPoll{kInstrument, kBox, 1};
inline constexpr Command BoxLoadPanel{kInstrument, kBox, 3};
inline constexpr Command BoxReadPanel{kInstrument, kBox, 4};
inline constexpr Command BoxPrepare{kInstrument, kBox, 5};
inline constexpr Command BoxSetKeys{kInstrument, kBox, 6};
inline constexpr Command BoxSetClocks{kInstrument, kBox, 7};
inline constexpr Command BoxStop{kInstrument, kBox, 16};

// ---- logic analyser and waveform generator ----
inline constexpr Command LaWriteReg{kAnalysis, 0x03};
inline constexpr Command LaReadReg{kAnalysis, 0x04};
inline constexpr Command LaSetup{kAnalysis, 0x60};
inline constexpr Command LaReadStatus{kAnalysis, 0x61};
inline constexpr Command LaReadSamples{kAnalysis, 0x62};
inline constexpr Command WgSetup{kAnalysis, 0x63};
inline constexpr Command LaReadPosition{kAnalysis, 0x64};
inline constexpr Command WgStoreBlock{kAnalysis, 0x65};

// ---- the ARM debug probe (emulator) ----
inline constexpr Command EmuSetOption{kAnalysis, 0x01};
inline constexpr Command EmuAttach{kAnalysis, 0x40};
inline constexpr Command EmuReadIdentity{kAnalysis, 0x41};
inline constexpr Command EmuReadDebugInfo{kAnalysis, 0x42};
inline constexpr Command EmuRunMode{kAnalysis, 0x45};
inline constexpr Command EmuReadR0{kAnalysis, 0x46};
inline constexpr Command EmuWriteCallRegisters{kAnalysis, 0x47};
inline constexpr Command EmuResetHalt{kAnalysis, 0x48};
inline constexpr Command EmuResetRun{kAnalysis, 0x49};
inline constexpr Command EmuPostReset{kAnalysis, 0x4A};
inline constexpr Command EmuReadMemory{kAnalysis, 0x50};
inline constexpr Command EmuWriteMemory{kAnalysis, 0x51};
inline constexpr Command EmuReadRegisters{kAnalysis, 0x52};
inline constexpr Command EmuWriteRegisters{kAnalysis, 0x53};
inline constexpr Command EmuRun{kAnalysis, 0x54};
inline constexpr Command EmuStep{kAnalysis, 0x55};
inline constexpr Command EmuReadStatus{kAnalysis, 0x56};
inline constexpr Command EmuHalt{kAnalysis, 0x57};
inline constexpr Command EmuSetComparators{kAnalysis, 0x58};
inline constexpr Command EmuSaveRam{kAnalysis, 0x59};
inline constexpr Command EmuRestoreRam{kAnalysis, 0x5A};
inline constexpr Command EmuReadFpuRegisters{kAnalysis, 0x5B};
inline constexpr Command EmuWriteFpuRegister{kAnalysis, 0x5C};
inline constexpr Command EmuRunPoll{kAnalysis, 0x70};

}  // namespace commands

}  // namespace quillon::link
