#pragma once
// The workbench connects to the instrument by itself: a one-second tick looks
// for it while none is connected, brings its firmware up to date, and then
// checks every second that it still answers.
#include <functional>
#include <string>

#include "link/link.h"
#include "link/update.h"
#include "workbench/shell/settings.h"

namespace quillon::workbench {

inline constexpr const char* kConnectedText = "已连接 QUILLON 实验仪";
inline constexpr const char* kNotConnectedText = " 未连接 QUILLON 实验仪";
inline constexpr const char* kProductTitle = "QUILLON FPGA/DSP/SOPC 通用实验开发系统";

// What the connection logic changes in the windows.
class ShellView {
public:
    virtual ~ShellView() = default;
    virtual void SetCaption(const std::string& caption) = 0;
    // The mode window's start button goes up (and shows its idle image).
    virtual void ReleaseStartButton() = 0;
    // Called on every connection attempt: generator defaults, status-field hints.
    virtual void PrepareAnalyzer(int analyzerMode) {}
};

class Connection {
public:
    Connection(link::Link& link, link::FirmwareUpdater& updater, WorkbenchSettings& settings, ShellView& view,
               std::string makerShortName);

    void Timer1Timer();
    void ConnectInstrument();
    void UpdateTitle();
    void StopExperiment();
    std::string Title() const;

    bool InstrumentConnected() const { return connected_; }

private:
    link::Link& link_;
    link::FirmwareUpdater& updater_;
    WorkbenchSettings& settings_;
    ShellView& view_;
    std::string makerShort_;
    bool connected_ = false;
    // A tick runs to its end (an update takes a minute); a timer that fires
    // while the update keeps the window painted must not start another.
    bool inTick_ = false;
};

}  // namespace quillon::workbench
