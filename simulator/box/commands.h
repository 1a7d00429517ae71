#pragma once
// The experiment-box commands (class 1, command 19) on the device's box.
namespace quillon::sim {
class Device;
void InstallBoxCommands(Device& device);
}  // namespace quillon::sim
