#pragma once
// What the configured FPGA does with its IO lines: a design reads the lines
// the box drives and drives some lines of its own. Designs are plain models,
// not gate-level simulations; a sequential one advances on clock edges.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillon::sim::box {

// Bit n = IO n.
using IoWord = std::uint64_t;

struct Drive {
    IoWord mask = 0;    // lines the FPGA drives
    IoWord levels = 0;  // their levels (bits outside the mask are 0)
};

class Design {
public:
    virtual ~Design() = default;
    // Time passes under `inputs`: `clk0Rising` rising edges on IO0 and
    // `clk1Rising` on IO1 (from the clock generators or from keys). Returns
    // what the FPGA drives afterwards.
    virtual Drive Evaluate(IoWord inputs, std::uint64_t clk0Rising, std::uint64_t clk1Rising) = 0;
};

// The designs `quillon-sim --design` knows, with a line of description each.
struct DesignInfo {
    std::string name;
    std::string description;
};
const std::vector<DesignInfo>& KnownDesigns();
// The unconfigured FPGA, which drives nothing.
inline constexpr const char* kUnconfigured = "none";
// Null for a name not in KnownDesigns().
std::unique_ptr<Design> MakeDesign(const std::string& name);

}  // namespace quillon::sim::box
