#pragma once
// The analysis functions of a debug session: the logic analyser or the
// waveform generator of the instrument, started with the target, with the
// window's polling paused around the driver's message boxes. The state and
// the instrument's analyser registers belong to the thread that owns the
// analyser window; calls from the host's threads are handed to it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "analyzer/analyzer_state.h"
#include "analyzer/instrument.h"
#include "analyzer/generator.h"
#include "analyzer/trigger_settings.h"
#include "armdriver/services.h"
#include "link/link.h"

namespace quillon::arm {

// Function select of the options (0 none, 1 trace, 2 logic analyser, 3 waveform generator).
enum FunctionSelect : std::uint32_t { kNoFunction = 0, kTraceFunction = 1, kLogicAnalyzer = 2, kWaveGenerator = 3 };

// What the driver's analyser window does for the service. The window
// library installs one when a GUI runs in the host process.
class AnalyzerWindowHook {
public:
    virtual ~AnalyzerWindowHook() = default;
    // Queues `work` for the window's thread; it runs there after the caller has
    // moved on, so that a host thread holding RunLock never waits for the GUI.
    virtual void Post(std::function<void()> work) = 0;
    // The state changed behind the window's back (a capture armed, the
    // generator restarted, the mode switched): captions, buttons, picture.
    virtual void Refresh() = 0;
    // Shows the analyser (false) or the generator (true), as the mode switch
    // does but without asking the instrument to change its image: the session
    // has already chosen it.
    virtual void ShowMode(bool generator) = 0;
    virtual void SetPolling(bool on) = 0;
    virtual void Minimise() = 0;
};

// The trigger and serial dialogs in the driver's words; `text` gives the
// driver's numbered texts in the user's language.
using TextSource = std::function<std::string(int)>;
analyzer::TriggerDialogCaptions DriverTriggerCaptions(const TextSource& text);
analyzer::SerialDialogTexts DriverSerialTexts(const TextSource& text);

class AnalyzerService : public AnalysisFunctions {
public:
    // `pause` is the wait of the arming sequence (tests shorten it).
    explicit AnalyzerService(link::Link& link, analyzer::Pause pause = analyzer::SleepPause);

    void ResetGeneratorSetup() override;
    void StartOnRun(bool first, std::uint32_t functionSelect) override;
    bool PausePolling() override;
    void RestorePolling(bool state) override;
    void MinimiseWindow() override;

    // The analyser's state; touch it only on the window's thread (or with no
    // window, on the thread that calls the service).
    analyzer::AnalyzerState& state() { return state_; }
    analyzer::AnalyzerControl& control() { return control_; }
    link::Link& link() { return link_; }

    // Null detaches. Polling follows the service's current setting.
    void AttachWindow(AnalyzerWindowHook* window);
    bool PollingEnabled() const { return polling_; }

private:
    // Runs `work` where the state lives, then lets the window show the result.
    void OnStateThread(std::function<void()> work, bool refresh);

    link::Link& link_;
    analyzer::AnalyzerState state_;
    analyzer::AnalyzerControl control_;
    std::atomic<AnalyzerWindowHook*> window_{nullptr};
    // Background polling starts with the first run, not at load.
    std::atomic<bool> polling_{false};
};

}  // namespace quillon::arm
