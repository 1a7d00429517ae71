#pragma once
// Commands that only the application firmware answers: the experiment box,
// the measurements and the analysis function.
// Each installs its handlers into the device's dispatcher; its state lives
// in the device so that a restart or a power cycle can reset it.
#include <array>
#include <cstdint>
#include <vector>

namespace quillon::sim {

class Device;

struct BoxState {
    bool prepared = false;
    bool panelLoaded = false;
    std::vector<std::uint8_t> panelImage;       // the last image loaded, 250 bytes
    std::array<std::uint8_t, 14> keyStates{};  // as the host last set them
    std::array<std::uint8_t, 2> clocks{};      // CLK0, CLK1 selection indices
};

struct AnalyserState {
    std::array<std::uint8_t, 16> registers{};
    std::uint16_t measurements = 0;  // counts ReadMeasurements until the analyser fills them in
};

constexpr std::size_t kPanelImageSize = 250;
// Bytes the BoxReadPanel reply carries in front of its checksum.
constexpr std::size_t kPanelStateSize = 42;

void InstallBoxCommands(Device& device);
void InstallMeasurementCommands(Device& device);
void InstallAnalyserCommands(Device& device);

}  // namespace quillon::sim
