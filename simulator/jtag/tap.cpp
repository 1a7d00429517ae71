/*
 * Implements the sixteen-state TAP controller as a pure transition function of the current state
 * and TMS, plus a lookup of each state's SVF name.
 */
#include "simulator/jtag/tap.h"

namespace quillon::sim::jtag {

TapState NextTapState(TapState state, bool tms) {
    using S = TapState;
    switch (state) {
        // Five clocks with TMS high reach Reset from any state, for example Idle, DrSelect,
        // IrSelect, Reset.
        case S::Reset: return tms ? S::Reset : S::Idle;
        case S::Idle: return tms ? S::DrSelect : S::Idle;
        case S::DrSelect: return tms ? S::IrSelect : S::DrCapture;
        case S::DrCapture: return tms ? S::DrExit1 : S::DrShift;
        case S::DrShift: return tms ? S::DrExit1 : S::DrShift;
        case S::DrExit1: return tms ? S::DrUpdate : S::DrPause;
        case S::DrPause: return tms ? S::DrExit2 : S::DrPause;
        case S::DrExit2: return tms ? S::DrUpdate : S::DrShift;
        case S::DrUpdate: return tms ? S::DrSelect : S::Idle;
        case S::IrSelect: return tms ? S::Reset : S::IrCapture;
        case S::IrCapture: return tms ? S::IrExit1 : S::IrShift;
        case S::IrShift: return tms ? S::IrExit1 : S::IrShift;
        case S::IrExit1: return tms ? S::IrUpdate : S::IrPause;
        case S::IrPause: return tms ? S::IrExit2 : S::IrPause;
        case S::IrExit2: return tms ? S::IrUpdate : S::IrShift;
        case S::IrUpdate: return tms ? S::DrSelect : S::Idle;
    }
    // Reached only by a value outside the enum, which falls back to Reset.
    return S::Reset;
}

const char* TapStateName(TapState state) {
    static const char* const kNames[] = {"RESET",   "IDLE",    "DRSELECT", "DRCAPTURE", "DRSHIFT",   "DREXIT1",
                                         "DRPAUSE", "DREXIT2", "DRUPDATE", "IRSELECT",  "IRCAPTURE", "IRSHIFT",
                                         "IREXIT1", "IRPAUSE", "IREXIT2",  "IRUPDATE"};
    // The names follow the enum's order, so the cast indexes them directly; masking with 15 keeps
    // any out-of-range value inside the sixteen entries.
    return kNames[static_cast<int>(state) & 15];
}

}  // namespace quillon::sim::jtag
