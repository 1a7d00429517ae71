#pragma once
// The instrument as the ARM debug probe: the emulator commands (class 3,
// codes 0x01, 0x40-0x5C and 0x70) served against a simulated STM32F103RC.
#include <memory>

#include "simulator/arm/stm32.h"

namespace quillon::sim {

class Device;

// Installs the emulator commands into the device's dispatcher; the target
// lives as long as the handlers. Returns it for tests.
std::shared_ptr<Stm32Target> InstallArmProbe(Device& device, const ArmTargetConfig& config);

}  // namespace quillon::sim
