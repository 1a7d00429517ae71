#pragma once
// The IEEE 1149.1 test access port controller: sixteen states, one step per
// TCK, the next state chosen by TMS.
#include <cstdint>

namespace quillon::sim::jtag {

enum class TapState : std::uint8_t {
    Reset,
    Idle,
    DrSelect,
    DrCapture,
    DrShift,
    DrExit1,
    DrPause,
    DrExit2,
    DrUpdate,
    IrSelect,
    IrCapture,
    IrShift,
    IrExit1,
    IrPause,
    IrExit2,
    IrUpdate,
};

TapState NextTapState(TapState state, bool tms);
// The state's name as SVF writes it ("IDLE", "DRSHIFT" ...).
const char* TapStateName(TapState state);

}  // namespace quillon::sim::jtag
