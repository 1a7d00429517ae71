#pragma once
// What a simulated instrument is unless told otherwise, for the simulator,
// its program and the tests alike: a box as the host wants to find it
// (current firmware, the logic analyser loaded) on an EP4CE15 board whose
// FPGA is not configured yet.
#include <cstdint>

#include "link/instrument_constants.h"
#include "simulator/box/design.h"
#include "simulator/jtag/fpga.h"

namespace quillon::sim {

inline constexpr std::uint32_t kDefaultFirmwareVersion = instrument::kFirmwareVersion;
inline constexpr std::uint32_t kDefaultAnalysisVersion = instrument::kLaVersion;
inline constexpr const char* kDefaultFpga = jtag::kEp4ce15;
inline constexpr const char* kDefaultDesign = box::kUnconfigured;

}  // namespace quillon::sim
