/*
 * Keeps one table of the simulated FPGA models and looks rows up by name. MakeFpga builds the
 * named model through that row's factory, passing the given identification word or the row's own.
 */
#include "simulator/jtag/fpga.h"

namespace quillon::sim::jtag {

const std::vector<FpgaModel>& SimulatedFpgas() {
    static const std::vector<FpgaModel> models = {
        {kEp4ce15, kEp4ce15Idcode, 0x0001CE15, MakeEp4ce15},
        {kGw1nr9, kGw1nr9Idcode, 0x00021209, MakeGw1nr9},
    };
    return models;
}

const FpgaModel* FindFpga(const std::string& name) {
    for (const FpgaModel& m : SimulatedFpgas())
        if (name == m.name) return &m;
    return nullptr;
}

std::vector<std::string> SimulatedFpgaNames() {
    std::vector<std::string> names;
    for (const FpgaModel& m : SimulatedFpgas()) names.emplace_back(m.name);
    return names;
}

std::unique_ptr<Fpga> MakeFpga(const std::string& device, std::optional<std::uint32_t> idcode) {
    const FpgaModel* model = FindFpga(device);
    // An unknown name gives null without calling any factory; with no idcode given, ep4ce15 gets
    // 0x020F20DD.
    return model ? model->make(idcode.value_or(model->idcode)) : nullptr;
}

}  // namespace quillon::sim::jtag
