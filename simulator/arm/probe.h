#pragma once
// The instrument as the ARM debug probe: the emulator commands (class 3,
// codes 0x01, 0x40-0x5C and 0x70) served against a simulated STM32F103RC.
#include <memory>
#include <mutex>

#include "simulator/arm/stm32.h"

namespace quillon::sim {

class Device;

// The target behind the probe, made when the host first talks to it: most
// sessions with the instrument never start an emulator.
class ArmProbe {
public:
    explicit ArmProbe(ArmTargetConfig config) : config_(std::move(config)) {}
    Stm32Target& target();
    const ArmTargetConfig& config() const { return config_; }

private:
    ArmTargetConfig config_;
    std::mutex mutex_;
    std::unique_ptr<Stm32Target> target_;
};

// Installs the emulator commands into the device's dispatcher; the probe
// lives as long as the handlers. Returns it for tests.
std::shared_ptr<ArmProbe> InstallArmProbe(Device& device, const ArmTargetConfig& config);

}  // namespace quillon::sim
