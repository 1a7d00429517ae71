#pragma once
// The analyser's and generator's conversation with the instrument: arming,
// reading a capture back, the window's poll, and the generator's download
// and run control. The arithmetic lives in the pure units; this one only
// moves words and bytes through the link.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "analyzer/analyzer_state.h"
#include "analyzer/trigger_settings.h"
#include "link/link.h"

namespace quillon::analyzer {

// Waits between steps of a sequence (the arming pause, the poll's gaps).
using Pause = std::function<void(int ms)>;
void SleepPause(int ms);

// What one poll tick did, for the window to show.
struct PollResult {
    bool ran = false;             // the body ran (every 8th tick with the instrument ready)
    bool captureShown = false;    // a finished capture was read out: refresh captions, repaint
    bool markerMoved = false;     // generator: the "Cur" marker was updated
    bool buttonsChanged = false;  // the run buttons need refreshing
    ProbeStatus status;
    RunButtons buttons{false, false};
};

class AnalyzerControl {
public:
    AnalyzerControl(link::Link& link, AnalyzerState& state, Pause pause = SleepPause);

    // ---- analyser ----
    void LaArm();
    void LaReadOut();
    // LaReadOut, then the buttons.
    RunButtons LaStopAndShow();
    // Enabled state of bRunLA / bStopLA; in generator mode it asks the
    // instrument whether the output runs.
    RunButtons RefreshRunButtons();
    // OK (start = false) or Start of the trigger dialog.
    RunButtons ApplyTriggerDialog(TriggerSettings& dialog, bool start);
    // LPSel / ResetBtn: selects the counter's input and resets the counter.
    ProbeSelection SelectProbeInput(const std::string& text);

    // The window's 200 ms timer. `windowShown`: visible and not minimised.
    PollResult TimerLPTimer(bool windowShown);

    // ---- generator ----
    void WgDownload();
    void WgStart(bool manual);
    RunButtons WgStop();
    void WgReadPosition();
    // bRunLA in generator mode.
    RunButtons WgRunClick();
    // OK (start = false) or Start of the generator dialog. On a compile
    // error nothing is sent and the error text is returned for the box (the
    // dialog stays open); otherwise the error is empty and the buttons are
    // those to show.
    struct GeneratorDialogResult {
        std::string error;
        RunButtons buttons{false, false};
    };
    GeneratorDialogResult ApplyGeneratorDialog(const WgDialogInput& input, bool start);

    // bRunLA / bStopLA by mode.
    RunButtons RunClick();
    RunButtons StopClick();

    // Loads a wave file; in generator mode the loaded waveform is then
    // downloaded to the instrument.
    bool LoadWaveFile(const std::filesystem::path& path);

    const ProbeStatus& LastStatus() const { return status_; }

private:
    bool Ready() const { return !link_.LinkFailed(); }
    bool InGeneratorMode() const { return state_.AnalyzerMode == AnalyzerModeKind::WaveGenerator; }
    void ReadStatus();
    void UpdateCurMarker() { state_.table.TriggerTicks = state_.gen.WgPosition; }

    link::Link& link_;
    AnalyzerState& state_;
    Pause pause_;
    ProbeStatus status_;
    std::uint8_t laStatus_ = 0;
    int divider_ = 0;
};

}  // namespace quillon::analyzer
