#include "armdriver/analysis_functions.h"

#include <utility>

namespace quillon::arm {

analyzer::TriggerDialogCaptions DriverTriggerCaptions(const TextSource& t) {
    analyzer::TriggerDialogCaptions c;
    c.form = t(945);
    c.triggerMode = t(940);
    c.modeAuto = t(950);
    c.modeUser = t(1760);
    c.triggerPosition = t(946);
    c.inputPort = t(1761);
    c.portP2 = t(1762);
    c.portExt = t(1763);
    c.triggerCounter = t(942);
    c.start = t(944);
    c.ok = t(438);
    c.cancel = t(439);
    c.help = t(440);
    return c;
}

analyzer::SerialDialogTexts DriverSerialTexts(const TextSource& t) {
    analyzer::SerialDialogTexts s;
    s.caption = t(1026);
    s.WGBaudrate = t(1036);
    s.WGData = t(1037);
    s.WGParity = t(1038);
    s.WGStop = t(1039);
    s.dataItems = {t(1050), t(1051)};
    s.parityItems = {t(1052), t(1053), t(1054)};
    s.stopItems = {t(1055), t(1056), t(1057)};
    s.OkBtn = t(438);
    s.Cancel = t(439);
    s.Help = t(440);
    s.error = t(324);
    return s;
}

AnalyzerService::AnalyzerService(link::Link& link, analyzer::Pause pause)
    : link_(link), control_(link, state_, std::move(pause)) {
    analyzer::StartUp(state_, analyzer::AnalyzerModeKind::LogicAnalyzer);
}

void AnalyzerService::OnStateThread(std::function<void()> work, bool refresh) {
    AnalyzerWindowHook* window = window_;
    if (!window) {
        work();
        return;
    }
    window->Post([this, work = std::move(work), refresh] {
        work();
        AnalyzerWindowHook* w = window_;
        if (refresh && w) w->Refresh();
    });
}

void AnalyzerService::AttachWindow(AnalyzerWindowHook* window) {
    window_ = window;
    if (window) window->Post([this, window] { window->SetPolling(polling_); });
}

void AnalyzerService::ResetGeneratorSetup() {
    OnStateThread(
        [this] {
            analyzer::WgDefaults(state_.gen);
            if (state_.AnalyzerMode == analyzer::AnalyzerModeKind::WaveGenerator) analyzer::ShowGeneratorNames(state_);
        },
        true);
}

void AnalyzerService::StartOnRun(bool first, std::uint32_t functionSelect) {
    bool generator = functionSelect == kWaveGenerator;
    bool analyser = functionSelect == kLogicAnalyzer;
    OnStateThread(
        [this, first, generator, analyser] {
            // The session has connected and chosen the image: the window's
            // poll may talk to the instrument from now on.
            link_.SetInstrumentReady(true);
            if (generator || analyser) {
                AnalyzerWindowHook* window = window_;
                if (window) window->ShowMode(generator);
                else {
                    state_.AnalyzerMode = generator ? analyzer::AnalyzerModeKind::WaveGenerator
                                                    : analyzer::AnalyzerModeKind::LogicAnalyzer;
                    if (generator) analyzer::ShowGeneratorNames(state_);
                }
            }
            analyzer::Generator& g = state_.gen;
            if (first) {
                // A fresh capture for the first run after load.
                if (!generator) {
                    analyzer::InitCapture(state_);
                    state_.LaRunning = false;
                }
                if (analyser) control_.LaArm();
                if (generator && g.WgAuto) {
                    control_.WgStart(false);
                    g.WgRunning = true;
                }
                return;
            }
            if (generator) {
                // Every later run plays the wave from its start.
                g.WgRunning = false;
                link_.LaWriteReg(4, std::uint8_t(g.WgControl | analyzer::wg_control::Restart));
                g.WgPosition = 0;
                state_.table.TriggerTicks = g.WgPosition;
            }
        },
        true);
    if (first) {
        polling_ = true;
        if (AnalyzerWindowHook* window = window_) window->Post([window] { window->SetPolling(true); });
    }
}

bool AnalyzerService::PausePolling() {
    bool was = polling_.exchange(false);
    if (AnalyzerWindowHook* window = window_) window->Post([window] { window->SetPolling(false); });
    return was;
}

void AnalyzerService::RestorePolling(bool state) {
    polling_ = state;
    if (AnalyzerWindowHook* window = window_) window->Post([window, state] { window->SetPolling(state); });
}

void AnalyzerService::MinimiseWindow() {
    if (AnalyzerWindowHook* window = window_) window->Post([window] { window->Minimise(); });
}

}  // namespace quillon::arm
