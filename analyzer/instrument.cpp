/*
 * Drives the instrument through the link in both modes: arming and reading back an analyser
 * capture, the window's periodic poll, and the generator's table download, start, stop and
 * position tracking. AnalyzerControl works on the shared state by reference and keeps its own last
 * status words, last analyser status byte and poll divider. Register 4 carries both the analyser
 * control and status and the generator control, and state_.AnalyzerMode decides which path
 * RunClick, StopClick and the poll take. When the link reports failure, the status, position and
 * shown capture keep their last values.
 */
#include "analyzer/instrument.h"

#include <chrono>
#include <thread>
#include <vector>

#include "analyzer/wave_file.h"

namespace quillon::analyzer {

void SleepPause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

AnalyzerControl::AnalyzerControl(link::Link& link, AnalyzerState& state, Pause pause)
    : link_(link), state_(state), pause_(pause ? std::move(pause) : Pause(SleepPause)) {}

void AnalyzerControl::ReadStatus() {
    link::LaStatusWords w = link_.LaReadStatus();
    if (link_.LinkFailed()) return;  // keep what was last read
    status_.ProbeStates = w.words[0];
    status_.ProbeFrequency = w.words[1];
    status_.ProbeCountLow = w.words[2];
    status_.ProbeCountHigh = w.halves[0];
    status_.RemainingEvents = w.halves[1];
    status_.RemainingSamples = w.halves[2];
    status_.WritePointer = w.halves[3];
}

// ---------------------------------------------------------------- analyser

void AnalyzerControl::LaArm() {
    // Cleared before the mode check, so a call in generator mode leaves the analyser marked idle.
    state_.LaRunning = false;
    if (InGeneratorMode()) return;
    auto b = LaSetupBytes(state_.config);
    link_.LaSetup(b[0], b[1], {b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9]});
    LaArmPlan plan = LaArmSequence(state_.config);
    // Restart goes before run; the pair and the need for the pause come from LaArmSequence.
    link_.LaWriteReg(plan.restart.reg, plan.restart.value);
    // A condition needs the restart to settle before sampling starts.
    if (plan.pauseBeforeRun) pause_(200);
    link_.LaWriteReg(plan.run.reg, plan.run.value);
    state_.LaRunning = true;
}

void AnalyzerControl::LaReadOut() {
    laStatus_ = link_.LaReadReg(4);
    if (!(laStatus_ & la_status::Complete)) {
        // The capture is not finished yet, so completion is forced before reading back.
        link_.LaWriteReg(4, std::uint8_t(state_.config.LaControl | la_control::ForceComplete));
    }
    // Waits up to 100 polls for Complete, refreshing the status words each time; the WritePointer
    // passed on below comes from the last of these reads.
    for (int i = 0; i < 100 && !link_.LinkFailed(); ++i) {
        laStatus_ = link_.LaReadReg(4);
        ReadStatus();
        if (laStatus_ & la_status::Complete) break;
    }
    state_.LaRunning = false;
    // Switches the instrument to read-out before any sample reply is requested.
    link_.LaWriteReg(4, std::uint8_t(state_.config.LaControl | la_control::ReadOut));

    std::vector<SampleEntry> samples;
    samples.reserve(LaDepth);
    for (int r = 0; r < SampleRepliesPerReadOut && !link_.LinkFailed(); ++r) {
        auto reply = link_.LaReadSamples();
        AppendSampleReply(reply, samples);
    }
    // A read-out that lost the instrument half-way would replace the capture
    // on screen with nothing: keep the last one instead.
    if (link_.LinkFailed()) return;
    LaApplyReadOut(state_, samples, laStatus_, status_.WritePointer);
}

RunButtons AnalyzerControl::LaStopAndShow() {
    LaReadOut();
    return RefreshRunButtons();
}

RunButtons AnalyzerControl::RefreshRunButtons() {
    // An automatic generator shows both buttons off without asking the instrument; otherwise the
    // Complete bit of register 4 is read as "output running".
    if (!InGeneratorMode()) return AnalyzerRunButtons(state_.config, state_.LaRunning);
    if (state_.gen.WgAuto) return {false, false};
    std::uint8_t st = link_.LaReadReg(4);
    state_.gen.WgRunning = (st & la_status::Complete) != 0;
    return GeneratorRunButtons(state_.gen, st);
}

RunButtons AnalyzerControl::ApplyTriggerDialog(TriggerSettings& dialog, bool start) {
    std::uint8_t reg = dialog.Apply(state_.config);
    link_.LaWriteReg(4, reg);
    if (start) LaArm();
    return RefreshRunButtons();
}

ProbeSelection AnalyzerControl::SelectProbeInput(const std::string& text) {
    ProbeSelection sel = SelectProbe(text, state_.ProbeSelect);
    state_.ProbeSelect = sel.probeSelect;
    link_.LaWriteReg(8, sel.register8);
    return sel;
}

PollResult AnalyzerControl::TimerLPTimer(bool windowShown) {
    PollResult r;
    if (!link_.InstrumentReady()) return r;
    // Counts 0…7 and runs the body only when it wraps to 0, so with the 200 ms timer the body runs
    // once every 1.6 s while the instrument is ready.
    divider_ = (divider_ + 1) & 7;
    if (divider_ != 0) return r;
    r.ran = true;

    ReadStatus();
    pause_(10);
    link_.ReadMeasurements();
    pause_(10);
    if (!InGeneratorMode()) {
        if (state_.LaRunning && Ready()) {
            std::uint8_t st = link_.LaReadReg(4);
            ReadStatus();
            // A finished capture is taken only if the link survived both reads.
            if (Ready() && (st & la_status::Complete)) {
                state_.LaRunning = false;
                r.buttons = LaStopAndShow();
                r.captureShown = true;
                r.buttonsChanged = true;
            }
        }
    } else if (state_.gen.WgRunning && Ready()) {
        std::uint8_t st = link_.LaReadReg(4);
        // In automatic mode Complete is forced on, so the poll never marks the output stopped.
        if (state_.gen.WgAuto) st |= la_status::Complete;
        ReadStatus();
        WgReadPosition();
        // A cleared Complete bit means the output has ended.
        if (Ready() && !(st & la_status::Complete)) {
            state_.gen.WgRunning = false;
            r.buttons = RefreshRunButtons();
            r.buttonsChanged = true;
        }
        if (windowShown) {
            UpdateCurMarker();
            r.markerMoved = true;
        }
    }
    r.status = status_;
    return r;
}

// ---------------------------------------------------------------- generator

void AnalyzerControl::WgDownload() {
    const Generator& g = state_.gen;
    // The restart write precedes the table and is repeated after the setup bytes.
    link_.LaWriteReg(4, std::uint8_t(g.WgControl | wg_control::Restart));
    std::vector<std::uint8_t> bytes = WgPackTable(state_.table);
    // One SendDataBlock and WgStoreBlock pair for each 1024 bytes of the packed table.
    for (std::size_t block = 0; block * 1024 < bytes.size(); ++block) {
        link_.SendDataBlock(false, bytes.data() + block * 1024, 1024);
        link_.WgStoreBlock();
    }
    link_.WgSetup(WgSetupBytes(g));
    link_.LaWriteReg(4, std::uint8_t(g.WgControl | wg_control::Restart));
    link_.LaWriteReg(4, std::uint8_t(g.WgControl | wg_control::Restart));
}

void AnalyzerControl::WgStart(bool manual) {
    Generator& g = state_.gen;
    // Run is set only for a manual start outside automatic mode, and stays set in WgControl until
    // WgStop clears it.
    if (manual && !g.WgAuto) g.WgControl |= wg_control::Run;
    link_.LaWriteReg(4, g.WgControl);
}

RunButtons AnalyzerControl::WgStop() {
    Generator& g = state_.gen;
    g.WgControl = std::uint8_t(g.WgControl & ~wg_control::Run);
    link_.LaWriteReg(4, g.WgControl);
    g.WgRunning = false;
    UpdateCurMarker();
    return RefreshRunButtons();
}

void AnalyzerControl::WgReadPosition() {
    link::LaPosition p = link_.LaReadPosition();
    if (link_.LinkFailed()) return;
    // Position in table time; UpdateCurMarker copies it into TriggerTicks for the "Cur" marker.
    state_.gen.WgPosition = WgPositionFromReply(state_.table, p.outputValue, p.ticksLeft, p.stepIndex);
}

RunButtons AnalyzerControl::WgRunClick() {
    std::uint8_t st = link_.LaReadReg(4);
    // A wrapped output is restarted from the beginning, with the position and marker reset before
    // starting again.
    if (st & la_status::Wrapped) {
        link_.LaWriteReg(4, std::uint8_t(state_.gen.WgControl | wg_control::Restart));
        state_.gen.WgPosition = 0;
        UpdateCurMarker();
    }
    WgStart(true);
    state_.gen.WgRunning = true;
    return RefreshRunButtons();
}

AnalyzerControl::GeneratorDialogResult AnalyzerControl::ApplyGeneratorDialog(const WgDialogInput& input, bool start) {
    // Nothing is sent on an error and both buttons are off, though the merge into the table has
    // already run.
    if (!WgCompile(state_.gen, state_.table, input, state_.TickNs)) return {state_.gen.error, {false, false}};
    state_.gen.WgRunning = false;
    // Nothing to play: the box would read an empty table as 65536 steps.
    if (state_.table.RecordCount <= 0) return {"", WgStop()};
    WgDownload();
    UpdateCurMarker();
    if (start) return {"", WgRunClick()};
    return {"", RefreshRunButtons()};
}

RunButtons AnalyzerControl::RunClick() {
    if (InGeneratorMode()) return WgRunClick();
    LaArm();
    return RefreshRunButtons();
}

RunButtons AnalyzerControl::StopClick() {
    if (InGeneratorMode()) return WgStop();
    return LaStopAndShow();
}

bool AnalyzerControl::LoadWaveFile(const std::filesystem::path& path) {
    if (!analyzer::LoadWaveFile(path, state_)) return false;
    // A cut was said of the last compile, not of the table just loaded.
    state_.gen.cut = false;
    if (InGeneratorMode()) {
        // Only the records the file holds are played; the table's extent
        // follows the loaded count rather than the stored setup bytes.
        Generator& g = state_.gen;
        std::int64_t count = state_.table.RecordCount;
        if (count <= 0) {
            WgStop();
            return true;
        }
        // Records go in 256-record blocks: WgLastLow is the low byte of the last record index and
        // WgBlocks the index of the last block. For 300 records: 299 & 0xFF = 43, and ((300 + 255)
        // >> 8) − 1 = 1.
        g.WgLastLow = std::uint8_t((count - 1) & 0xFF);
        g.WgBlocks = std::uint8_t(((count + 255) >> 8) - 1);
        WgDownload();
    }
    return true;
}

}  // namespace quillon::analyzer
