#pragma once
// Commands that only the application firmware answers: the measurements and
// the analysis function (the box and the programmer live in box/ and jtag/,
// the analyser and generator themselves in la/). Each installs its handlers
// into the device's dispatcher; the state lives in the device.
namespace quillon::sim {

class Device;

void InstallMeasurementCommands(Device& device);
void InstallAnalyserCommands(Device& device);

}  // namespace quillon::sim
