#pragma once
// What the session calls in run control, flash download, trace and the
// windows. Those parts install their own implementations; until then these
// defaults stand in: nothing runs, nothing is downloaded, nothing is shown.
#include <cstddef>
#include <cstdint>

#include "armdriver/options.h"

namespace quillon::arm {

class RunControl {
public:
    virtual ~RunControl() = default;
    virtual void ResetBookkeeping() {}
    virtual void RemoveSoftwareBreakpoints() {}
    virtual void ClearPendingHardware() {}
    // Puts the original instruction back wherever a software breakpoint sits in the block.
    virtual void PatchBlock(std::uint32_t /*start*/, std::uint8_t* /*data*/, std::size_t /*length*/) {}
    virtual std::uint32_t BpInfo(std::uint16_t /*code*/, void* /*address*/) { return 0x80000000u; }
    virtual void* BreakFunc(std::uint16_t /*code*/, void* /*record*/, void* /*node*/) { return nullptr; }
    virtual std::int32_t GoStep(std::uint16_t /*code*/, std::uint32_t /*count*/, void* /*record*/) { return 1; }
    virtual std::int32_t HistFunc(std::uint32_t /*code*/) { return 0; }
};

class FlashDownload {
public:
    virtual ~FlashDownload() = default;
    // True when the download ranges are sound (the session then clears DownloadBlocked).
    virtual bool CheckRanges(const DriverOptions&) { return false; }
    virtual std::int32_t Download() { return 1; }
    virtual void ReleaseBuffers() {}
};

class Trace {
public:
    virtual ~Trace() = default;
    virtual void Start() {}
    virtual void Stop() {}
    virtual void DeleteFiles() {}
    virtual void Refresh() {}
    virtual bool WindowInUse() const { return false; }
    virtual void ShowWindow() {}
    // The run loop's side: whether trace is the function and capture is on,
    // one fetch of the bytes the instrument delivered (true when any came),
    // and one decode pass.
    virtual bool Capturing() const { return false; }
    virtual bool Fetch() { return false; }
    virtual void Decode() {}
};

class AnalysisFunctions {
public:
    virtual ~AnalysisFunctions() = default;
    // Every connect to the instrument starts from the generator's default set-up
    // (empty patterns, default names and colours, wave length, loop on).
    virtual void ResetGeneratorSetup() {}
    // First run start after load, and later ones.
    virtual void StartOnRun(bool /*first*/, std::uint32_t /*functionSelect*/) {}
    // Pauses the background polling; returns the state to restore.
    virtual bool PausePolling() { return false; }
    virtual void RestorePolling(bool /*state*/) {}
    virtual void MinimiseWindow() {}
};

class SettingsDialog {
public:
    virtual ~SettingsDialog() = default;
    // Shows the options; false when the user cancels. Without a window the options stand as they are.
    virtual bool Run(DriverOptions&) { return true; }
};

struct DriverServices {
    RunControl* run = nullptr;
    FlashDownload* flash = nullptr;
    Trace* trace = nullptr;
    AnalysisFunctions* analysis = nullptr;
    SettingsDialog* settings = nullptr;
};

}  // namespace quillon::arm
