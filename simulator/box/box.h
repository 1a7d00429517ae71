#pragma once
// The experiment box around the FPGA: keys and clock generators drive IO
// lines into the FPGA, the design drives lines back, and the panel reads
// every line's level. The box learns its wiring from the panel image.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/box/design.h"
#include "simulator/box/panel_image.h"

namespace quillon::sim::jtag {
class Fpga;
}

namespace quillon::sim::box {

// Bytes of the panel state reply in front of its checksum, length byte included.
constexpr std::size_t kPanelStateSize = 42;

// What the box shows and reports at one moment.
struct BoxView {
    bool prepared = false;
    bool panelLoaded = false;
    IoWord levels = 0;            // IO0 … IO47
    std::uint16_t keyLevels = 0;  // bit k: the line of key k is active
    std::array<std::uint8_t, kKeys> keyValues{};
    std::uint8_t modeStatus = 0;
    std::array<bool, 30> leds{};            // rows G, Y, R
    std::array<bool, 4> indicators{};       // CLK0, CLK1, RESET, MODE
    std::array<std::uint8_t, 10> digits{};  // hex value, or segments a … h in bits 0 … 7
    std::array<std::uint8_t, 2> clocks{};
    std::string design;  // the design the FPGA runs now
    // Why the running configuration's netlist was refused (the FPGA then drives nothing).
    std::string designError;
};

class Box {
public:
    // Nanoseconds on a steady clock; tests may run the box on a clock of their own.
    using TimeSource = std::function<std::uint64_t()>;
    static std::uint64_t SteadyNanoseconds();

    // `design` is what the FPGA runs from power-on (see KnownDesigns); an unknown name runs none.
    explicit Box(std::string design = kUnconfigured, TimeSource now = SteadyNanoseconds);

    void Prepare() { prepared_ = true; }
    // False (and nothing changed) for bytes that are not a panel image.
    bool LoadPanel(std::span<const std::uint8_t> image);
    void Stop();
    void SetKeys(std::span<const std::uint8_t> states);  // 14 bytes in KeyStates order
    void SetClocks(std::uint8_t clk0, std::uint8_t clk1);
    // The panel state reply body: from the byte behind the type up to the checksum.
    std::vector<std::uint8_t> ReadPanel();
    BoxView View();
    // The instrument restarted: it forgets the panel and the keys; the FPGA keeps running.
    void InstrumentRestart();

    // Follows what the JTAG side did to the FPGA: while it is being
    // configured it drives nothing; once it runs a new configuration, the
    // netlist the configuration carries takes over (see fpga_eval), else the
    // design named in it by "QUILLON-DESIGN:<name>", else the power-on design.
    void FollowFpga(const jtag::Fpga& fpga);

    // Clock frequency of a selection index in hertz; 0 for an index beyond the list.
    static std::uint64_t ClockHz(std::uint8_t index);

private:
    struct ClockGen {
        bool running = false;
        std::uint8_t index = 0;
        std::uint64_t originNs = 0;
    };
    // Lines the box drives and their levels at `t`.
    IoWord BoxMask() const;
    IoWord BoxLevels(std::uint64_t t) const;
    bool ClockDrives(int c) const;
    bool ClockLevel(int c, std::uint64_t t) const;
    std::uint64_t RisingEdges(int c, std::uint64_t from, std::uint64_t to) const;
    // The time of clock c's first rising edge after `after`.
    std::uint64_t NextRisingEdge(int c, std::uint64_t after) const;
    // Lets the time since the last look pass for the design.
    void Advance();
    void UseDesign(const std::string& name);
    IoWord Levels();

    TimeSource now_;
    std::uint64_t lastNs_ = 0;
    bool prepared_ = false;
    std::optional<PanelImage> panel_;
    std::array<std::uint8_t, kKeys> keys_{};
    std::array<ClockGen, 2> clocks_{};

    std::string powerOnDesign_;
    std::string designName_;
    std::unique_ptr<Design> design_;
    Drive drive_;
    std::uint32_t fpgaGeneration_ = 0;
    std::string configuredDesign_;  // from the marker of the running configuration
    std::string designError_;
};

}  // namespace quillon::sim::box
