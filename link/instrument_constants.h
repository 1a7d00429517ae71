#pragma once
// Plain constants that the instrument and the host must agree on. The
// simulated instrument may share this header (and nothing else of link/).
#include <cstdint>

namespace quillon::instrument {

// Flash of the instrument's controller.
constexpr std::uint32_t kFlashBase = 0x08000000;
constexpr std::uint32_t kFlashSize = 128 * 1024;
constexpr std::uint32_t kFlashPageSize = 2048;

constexpr std::uint32_t kFirmwareStart = 0x08003000;
constexpr std::uint32_t kFirmwareLength = 49152;  // 24 pages
constexpr std::uint32_t kFirmwareVersionAddress = 0x0800EFFC;
constexpr std::uint32_t kFirmwareVersionComplementAddress = 0x0800EFF8;

constexpr std::uint32_t kAnalysisStart = 0x0800F800;
constexpr std::uint32_t kAnalysisLength = 67584;  // 33 pages
constexpr std::uint32_t kAnalysisVersionAddress = 0x0801FFFC;

constexpr std::uint32_t kFirmwareVersion = 153;
constexpr std::uint32_t kLaVersion = 0xE0010100;
constexpr std::uint32_t kWgVersion = 0xE0010200;

// Keys of the word scrambling applied to flash blocks on their way to the
// boot loader.
constexpr std::uint32_t kScrambleKeyA = 0x5A17C3E9;
constexpr std::uint32_t kScrambleKeyB = 0x2D94B60F;

// Size of the instrument's receive buffer for data blocks.
constexpr std::uint32_t kDataBlockSize = 1024;

// The serial number (first information word) with which the simulated
// instrument identifies itself: "QSIM". The maker's boxes number themselves
// by date; the host takes a peer for simulated only when it also sits on a
// port that the ports directory registered, never on a USB device.
constexpr std::uint32_t kSimulatorSerialNumber = 0x4D495351;

}  // namespace quillon::instrument
