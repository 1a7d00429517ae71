#pragma once
// Commands that only the application firmware answers: the measurements and
// the analysis function (the box and the programmer live in box/ and jtag/).
// Each installs its handlers into the device's dispatcher; its state lives
// in the device so that a restart or a power cycle can reset it.
#include <array>
#include <cstdint>
#include <vector>

namespace quillon::sim {

class Device;

struct AnalyserState {
    std::array<std::uint8_t, 16> registers{};
    std::uint16_t measurements = 0;  // counts ReadMeasurements until the analyser fills them in
};

void InstallMeasurementCommands(Device& device);
void InstallAnalyserCommands(Device& device);

}  // namespace quillon::sim
