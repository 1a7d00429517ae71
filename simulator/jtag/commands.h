#pragma once
// The programmer sub-commands (class 1, command 12, sub-commands 20 to 27)
// on the device's JTAG engine.
namespace quillon::sim {
class Device;
void InstallJtagCommands(Device& device);
}  // namespace quillon::sim
