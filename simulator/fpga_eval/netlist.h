#pragma once
// A synthesised design as the simulated FPGA runs it: a flat netlist of
// single-bit gates, flip-flops and latches, with the top's ports tied to IO
// lines. It arrives inside a configuration, as the text that `quillon-cli hdl
// build` packs there:
//
//   QUILLON-NETLIST 1 <bytes of the rest, up to and including "end\n">
//   top <name>
//   nets <count>                  net 0 is constant 0, net 1 constant 1
//   name <net> <text>             optional, for messages
//   in <net> <io>                 the net follows IO line <io>
//   out <net> <io>                the net drives IO line <io>
//   g <op> <y> <a> [<b> [<s>]]    buf not and or xor nand nor xnor andnot ornot mux
//   ff <q> <d> <clk> <clkpol> <en> <enpol> <set> <setpol> <rst> <rstpol> <init>
//   latch <q> <d> <en> <enpol> <set> <setpol> <rst> <rstpol> <init>
//   end
//
// Polarities are 1 (active high, rising edge) or 0. A flip-flop's reset wins
// over its set; both act at once, whatever the clock does.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/box/design.h"

namespace quillon::sim::fpga_eval {

inline constexpr const char* kNetlistMagic = "QUILLON-NETLIST";

enum class Op : std::uint8_t { Buf, Not, And, Or, Xor, Nand, Nor, Xnor, AndNot, OrNot, Mux, Latch };

struct Gate {
    Op op = Op::Buf;
    std::uint32_t y = 0, a = 0, b = 0, s = 0;
    // Latches only: the enable's polarity in `a`'s place is kept apart.
    bool enPol = true;
    std::uint32_t set = 0, rst = 0;
    bool setPol = true, rstPol = true;
};

struct FlipFlop {
    std::uint32_t q = 0, d = 0, clk = 0, en = 1, set = 0, rst = 0;
    bool clkPol = true, enPol = true, setPol = true, rstPol = true;
    bool init = false;
};

struct Netlist {
    std::string top;
    std::uint32_t nets = 2;
    std::vector<std::pair<std::uint32_t, int>> inputs;   // net, IO line
    std::vector<std::pair<std::uint32_t, int>> outputs;  // net, IO line
    std::vector<Gate> gates;                             // in evaluation order once loaded
    std::vector<FlipFlop> flops;
    std::vector<std::pair<std::uint32_t, std::string>> names;
};

struct LoadResult {
    std::optional<Netlist> netlist;
    std::string error;  // why the configuration cannot run, when it cannot
};

// Where a configuration carries a netlist: the offset of its magic text.
std::optional<std::size_t> FindNetlist(std::span<const std::uint8_t> configuration);

// Parses the netlist at `offset` and orders its gates so that each one is
// evaluated after every gate it reads; a design whose gates feed back on
// themselves without a flip-flop between them is refused.
LoadResult LoadNetlist(std::span<const std::uint8_t> configuration, std::size_t offset);

// The box's view of a loaded netlist. `budgetNs` bounds the wall time one
// evaluation may take: clock edges beyond it are dropped, so a fast clock
// runs slower than real time instead of stalling the instrument.
class NetlistDesign : public box::Design {
public:
    explicit NetlistDesign(Netlist netlist, std::uint64_t budgetNs = 20'000'000);
    box::Drive Evaluate(box::IoWord inputs, std::uint64_t clk0Rising, std::uint64_t clk1Rising) override;

    // Edges that were asked for and dropped because time ran out.
    std::uint64_t droppedEdges() const { return dropped_; }
    const Netlist& netlist() const { return net_; }
    // Runs `cycles` whole periods of the clock on IO `line` (benchmarks).
    void RunCycles(int line, std::uint64_t cycles);

private:
    void SetInput(int line, bool level);
    void Settle();
    box::Drive Outputs() const;

    Netlist net_;
    std::uint64_t budgetNs_;
    std::vector<std::uint8_t> v_;
    std::vector<std::uint8_t> lastClk_;
    std::vector<std::uint8_t> next_;
    std::vector<std::vector<std::uint32_t>> inputsOfLine_;
    box::IoWord inputMask_ = 0;
    std::uint64_t dropped_ = 0;
    bool warned_ = false;
};

}  // namespace quillon::sim::fpga_eval
